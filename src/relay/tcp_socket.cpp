/*
 * Wraps a platform socket handle in a std::intptr_t, with -1 meaning none, so Windows and POSIX
 * share one class; the helpers in the anonymous namespaces hold the calls that differ. Listen
 * makes a listening socket, LocalPort reads its port and Accept takes connections. All of these
 * sockets are non-blocking, so callers wait with WaitReadable or WaitWritable before Send and
 * Receive and treat 0 as "try again". Ownership moves with the object, and the handle is closed
 * once, by Close or the destructor.
 */
#include "relay/tcp_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <utility>

namespace mm::relay {

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
using AddressLength = int;
constexpr int kSendFlags = 0;
void EnsureWinsock() {
  // Started once for the process; Windows releases it when the process ends.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
void CloseHandle(std::intptr_t handle) { closesocket(static_cast<NativeSocket>(handle)); }
void MakeNonBlocking(std::intptr_t handle) {
  u_long on = 1;
  ioctlsocket(static_cast<NativeSocket>(handle), FIONBIO, &on);
}
int PollOne(pollfd* entry, int timeoutMs) { return WSAPoll(entry, 1, timeoutMs); }
std::intptr_t FromNative(NativeSocket s) { return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s); }
#else
using NativeSocket = int;
using AddressLength = socklen_t;
constexpr int kSendFlags = MSG_NOSIGNAL;  // a TV that hangs up must not end the program
void EnsureWinsock() {}
// EINTR counts as would-block, so an interrupted call reports 0 and the caller simply tries again.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
void CloseHandle(std::intptr_t handle) { close(static_cast<NativeSocket>(handle)); }
void MakeNonBlocking(std::intptr_t handle) {
  int fd = static_cast<NativeSocket>(handle);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // FD_CLOEXEC keeps the socket from passing into a program this process starts with exec.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}
int PollOne(pollfd* entry, int timeoutMs) { return poll(entry, 1, timeoutMs); }
std::intptr_t FromNative(NativeSocket s) { return s; }
#endif

NativeSocket Native(std::intptr_t handle) { return static_cast<NativeSocket>(handle); }

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

// The source is left at -1, so only one object ever closes the handle.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // The held handle is closed before the other's is taken. The self check keeps a self-move from
    // closing its own socket.
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

TcpSocket TcpSocket::Listen(const std::string& address, int backlog) {
  EnsureWinsock();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Port 0 lets the system choose; LocalPort reads which one it chose.
  local.sin_port = 0;
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return {};
  TcpSocket listener(FromNative(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!listener.Valid()) return {};
  if (bind(Native(listener.handle_), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      listen(Native(listener.handle_), backlog) != 0) {
    // Returning here destroys listener, which closes the socket it made.
    return {};
  }
  // Non-blocking, so Accept returns an invalid socket instead of waiting when no connection is
  // queued.
  MakeNonBlocking(listener.handle_);
  return listener;
}

int TcpSocket::LocalPort() const {
  sockaddr_in local{};
  AddressLength length = sizeof local;
  if (getsockname(Native(handle_), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

TcpSocket TcpSocket::Accept(std::string& peerAddress) {
  sockaddr_in peer{};
  AddressLength length = sizeof peer;
  TcpSocket connection(FromNative(accept(Native(handle_), reinterpret_cast<sockaddr*>(&peer), &length)));
  if (!connection.Valid()) return {};
  MakeNonBlocking(connection.handle_);
  int on = 1;
  // TCP_NODELAY turns off Nagle's algorithm, so short writes leave at once rather than waiting to
  // be joined with later ones.
  setsockopt(Native(connection.handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  char text[INET_ADDRSTRLEN] = {};
  // An address that cannot be turned into text leaves peerAddress empty, while the connection is
  // still returned.
  peerAddress = inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) ? text : "";
  return connection;
}

namespace {
TcpSocket::Wait WaitFor(std::intptr_t handle, short events, int timeoutMs) {
  pollfd entry{};
  entry.fd = static_cast<NativeSocket>(handle);
  entry.events = events;
  int ready = PollOne(&entry, timeoutMs);
  // As with poll, a timeout of 0 only checks and a negative one waits without end.
  if (ready == 0) return TcpSocket::Wait::TimedOut;
  if (ready < 0) return TcpSocket::Wait::Failed;
  // A hang-up alone is not a failure here, so bytes the peer sent before closing can still be
  // received.
  if (entry.revents & (POLLERR | POLLNVAL)) return TcpSocket::Wait::Failed;
  return TcpSocket::Wait::Ready;  // readable, writable or hung up: the next call tells which
}
}  // namespace

TcpSocket::Wait TcpSocket::WaitReadable(int timeoutMs) const { return WaitFor(handle_, POLLIN, timeoutMs); }
TcpSocket::Wait TcpSocket::WaitWritable(int timeoutMs) const { return WaitFor(handle_, POLLOUT, timeoutMs); }

long TcpSocket::Send(std::string_view bytes) {
  // One call moves at most 1 MiB, which keeps the size within int. The count returned may be less
  // than asked, so callers loop on the remainder.
  int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
  long sent = static_cast<long>(send(Native(handle_), bytes.data(), size, kSendFlags));
  if (sent >= 0) return sent;
  return WouldBlock() ? 0 : -1;
}

long TcpSocket::Receive(char* buffer, std::size_t size) {
  int wanted = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
  long got = static_cast<long>(recv(Native(handle_), buffer, wanted, 0));
  if (got > 0) return got;
  // recv returns 0 when the peer closed in order. It becomes -1 here, so that 0 means only "would
  // block".
  if (got == 0) return -1;
  return WouldBlock() ? 0 : -1;
}

bool TcpSocket::PeerClosed() const {
  if (!Valid()) return true;
  const Wait readable = WaitReadable(0);
  if (readable == Wait::Failed) return true;
  if (readable == Wait::TimedOut) return false;
  char byte = 0;
  // MSG_PEEK leaves the byte in the socket's queue, so a waiting request is still read in full
  // later. A peek that returns 0 means the peer's side is closed.
  const long got = static_cast<long>(recv(Native(handle_), &byte, 1, MSG_PEEK));
  return got == 0 || (got < 0 && !WouldBlock());
}

void TcpSocket::Shutdown() {
  if (!Valid()) return;
#ifdef _WIN32
  shutdown(Native(handle_), SD_BOTH);
#else
  shutdown(Native(handle_), SHUT_RDWR);
#endif
}

void TcpSocket::Close() {
  if (Valid()) CloseHandle(std::exchange(handle_, -1));
}

std::string LocalAddressTowards(const std::string& ipv4) {
  EnsureWinsock();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);  // any port: a datagram socket's connect sends nothing
  if (inet_pton(AF_INET, ipv4.c_str(), &peer.sin_addr) != 1) return {};
  const std::intptr_t handle = FromNative(socket(AF_INET, SOCK_DGRAM, 0));
  if (handle < 0) return {};
  std::string local;
  sockaddr_in self{};
  AddressLength size = sizeof(self);
  // Connecting a datagram socket makes the system pick the route and source address, which
  // getsockname then reports.
  if (connect(Native(handle), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0 &&
      getsockname(Native(handle), reinterpret_cast<sockaddr*>(&self), &size) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &self.sin_addr, text, sizeof(text))) local = text;
  }
  CloseHandle(handle);
  // An unspecified address means no adapter was chosen, so it is reported as no route.
  return local == "0.0.0.0" ? std::string() : local;
}

}  // namespace mm::relay
