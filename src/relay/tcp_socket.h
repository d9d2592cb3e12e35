#pragma once
// The TCP sockets of the relay's server, with the few places where Winsock and POSIX differ
// kept here: a non-blocking socket owned by one object, waits that end at a deadline, and the
// peer's address as text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mm::relay {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // A listening socket on `address` (IPv4 dotted text) and a port the system picks.
  static TcpSocket Listen(const std::string& address, int backlog);

  bool Valid() const { return handle_ >= 0; }
  int LocalPort() const;
  // The next waiting connection (non-blocking) and its peer address; invalid when none waits.
  TcpSocket Accept(std::string& peerAddress);

  enum class Wait { Ready, TimedOut, Failed };
  Wait WaitReadable(int timeoutMs) const;
  Wait WaitWritable(int timeoutMs) const;

  // Non-blocking: bytes moved, 0 when the call would block, -1 on failure (or, for Receive,
  // when the peer closed the connection).
  long Send(std::string_view bytes);
  long Receive(char* buffer, std::size_t size);

  // Whether the peer has closed its side (or the connection broke), without taking any byte
  // it sent: a TV that hung up while the relay waits for the origin. Bytes waiting to be read
  // (a pipelined request) are no close.
  bool PeerClosed() const;

  // Ends both directions, which wakes any wait on this socket from another thread.
  void Shutdown();
  void Close();

 private:
  explicit TcpSocket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// The address of this computer's adapter that reaches `ipv4` (the one a connection to it would
// leave from): where the relay listens for that renderer. "" when there is no route.
std::string LocalAddressTowards(const std::string& ipv4);

}  // namespace mm::relay
