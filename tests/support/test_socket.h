#pragma once
// The few socket calls the local stand-in servers make, on both platforms: BSD sockets and a
// pipe on Linux, Winsock 2 and a loopback datagram socket on Windows.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <type_traits>

#include "support/socket_handle.h"

namespace mm::test {

#ifdef _WIN32
static_assert(std::is_same_v<SocketHandle, SOCKET>);
inline constexpr int kNoSignal = 0;  // Winsock raises no signal on a broken connection
inline constexpr int kShutBoth = SD_BOTH;
#else
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline constexpr int kShutBoth = SHUT_RDWR;
#endif

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) for IPv4 that child processes do not inherit.
inline SocketHandle OpenSocket(int type) {
#ifdef _WIN32
  // Winsock once per process; the count WSAStartup keeps is never given back (the process ends).
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return kNoSocket;
  return WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
#else
  return ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
#endif
}

inline void CloseSocket(SocketHandle s) {
  if (s == kNoSocket) return;
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

inline int PollSockets(pollfd* fds, unsigned count, int timeoutMs) {
#ifdef _WIN32
  return ::WSAPoll(fds, count, timeoutMs);
#else
  return ::poll(fds, count, timeoutMs);
#endif
}

inline SocketHandle AcceptSocket(SocketHandle listener) {
#ifdef _WIN32
  return ::accept(listener, nullptr, nullptr);  // not inherited: it takes the listener's flag
#else
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

// Something to poll beside a socket that becomes readable, and stays so, once Raise is called:
// the read end of a pipe on Linux; on Windows (where only sockets can be polled) a datagram
// socket on loopback that sends itself one byte.
class WakeSignal {
 public:
  WakeSignal() {
#ifdef _WIN32
    socket_ = OpenSocket(SOCK_DGRAM);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (socket_ == kNoSocket || ::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::connect(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      CloseSocket(socket_);
      socket_ = kNoSocket;
    }
#else
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      socket_ = fds[0];
      write_ = fds[1];
    }
#endif
  }
  ~WakeSignal() {
    CloseSocket(socket_);
#ifndef _WIN32
    if (write_ >= 0) ::close(write_);
#endif
  }
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  SocketHandle Handle() const { return socket_; }
  void Raise() {
    char b = 1;
#ifdef _WIN32
    if (socket_ != kNoSocket) ::send(socket_, &b, 1, 0);
#else
    if (write_ >= 0) [[maybe_unused]] auto n = ::write(write_, &b, 1);
#endif
  }

 private:
  SocketHandle socket_ = kNoSocket;
#ifndef _WIN32
  int write_ = -1;
#endif
};

}  // namespace mm::test
