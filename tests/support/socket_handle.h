#pragma once
// The type of a socket on this platform, for headers that hold one without making socket calls
// (so they need not bring in the socket headers): a descriptor on Linux, a SOCKET on Windows.

#include <cstdint>

namespace mm::test {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};  // INVALID_SOCKET
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

}  // namespace mm::test
