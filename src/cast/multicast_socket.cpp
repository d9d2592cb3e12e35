#include "cast/multicast_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "util/encoding.h"

namespace mm {

namespace {

// The few places where Winsock and POSIX sockets differ, so that the object below reads the
// same on both. A handle is kept as a signed integer: 0 or less is no socket.
#ifdef _WIN32
using SocketLength = int;

// Winsock is started once for the process, on first use, and released at its end.
void StartWinsock() {
  static const struct Session {
    Session() {
      WSADATA data;
      WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Session() { WSACleanup(); }
  } session;
}

std::intptr_t NewUdpSocket() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s);
}
SOCKET Native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
void CloseNative(std::intptr_t handle) { closesocket(Native(handle)); }
int LastError() { return WSAGetLastError(); }
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool AlreadyMember(int error) { return error == WSAEADDRINUSE; }
bool SetNonBlocking(std::intptr_t handle) {
  u_long on = 1;
  return ioctlsocket(Native(handle), FIONBIO, &on) == 0;
}

// The system's message for an error, as program text (code page 936 whatever the machine's
// ANSI code page), at most 256 characters.
std::string ErrorMessage(int error) {
  wchar_t buffer[257] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error), 0, buffer, 256, nullptr);
  if (length == 0) return "Winsock error " + std::to_string(error);  // a code the system has no words for
  std::string wide(reinterpret_cast<const char*>(buffer), length * sizeof(wchar_t));
  wide.append(2, '\0');
  return WideToMultiByte(wide, CodePage::Gbk);
}
#else
using SocketLength = socklen_t;

void StartWinsock() {}
std::intptr_t NewUdpSocket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
int Native(std::intptr_t handle) { return static_cast<int>(handle); }
void CloseNative(std::intptr_t handle) { close(Native(handle)); }
int LastError() { return errno; }
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool AlreadyMember(int error) { return error == EADDRINUSE; }
bool SetNonBlocking(std::intptr_t handle) {
  return fcntl(Native(handle), F_SETFL, fcntl(Native(handle), F_GETFL) | O_NONBLOCK) == 0;
}

std::string ErrorMessage(int error) {
  char buffer[257] = {};
  const char* text = strerror_r(error, buffer, sizeof buffer - 1);
  return text ? text : "";
}
#endif

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

SocketErrorHook& Hook() {
  static SocketErrorHook hook;
  return hook;
}

void Report(const std::string& text) {
  SocketErrorHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook) hook(text);
}

// The system's message for an error, at most 256 characters, blanks trimmed at both ends.
std::string SystemErrorText(int error) {
  std::string message = ErrorMessage(error);
  if (message.size() > 256) message.resize(256);
  return Trim(message);
}

sockaddr_in Ipv4Address(const std::string& address, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = inet_addr(address.c_str());
  return to;
}

bool SetIntOption(std::intptr_t handle, int level, int name, int value) {
  return setsockopt(Native(handle), level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

in_addr InterfaceAddress(const std::string& address) {
  in_addr result{};
  result.s_addr = address.empty() ? htonl(INADDR_ANY) : inet_addr(address.c_str());
  return result;
}

// How a wait for a datagram ended.
enum class Readiness {
  Readable,
  NothingYet,  // the time ran out, or the wait ended with nothing to read
  Failed,      // woken (the receive thread is to stop), or the wait itself failed
};

// Waits until `fd` has a datagram, `wakeRead` (when 0 or more) is written to, or `timeoutMs`
// (-1: no limit) runs out.
Readiness WaitReadable(std::intptr_t fd, std::intptr_t wakeRead, int timeoutMs) {
#ifdef _WIN32
  fd_set readable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&failed);
  FD_SET(Native(fd), &readable);
  FD_SET(Native(fd), &failed);
  if (wakeRead >= 0) FD_SET(Native(wakeRead), &readable);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = select(0, &readable, nullptr, &failed, timeoutMs < 0 ? nullptr : &limit);
  if (ready == SOCKET_ERROR) return Readiness::Failed;
  if (ready == 0) return Readiness::NothingYet;
  if (wakeRead >= 0 && FD_ISSET(Native(wakeRead), &readable)) return Readiness::Failed;
  if (!FD_ISSET(Native(fd), &readable)) {
    // An error the network reported for an earlier datagram, and nothing to read: taking it
    // clears it, and the read fails as every other one does, to be tried again.
    int error = 0;
    SocketLength size = sizeof error;
    getsockopt(Native(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    return Readiness::Failed;
  }
#else
  pollfd waits[2] = {{Native(fd), POLLIN | POLLPRI, 0}, {Native(wakeRead), POLLIN, 0}};
  int ready;
  do {
    ready = poll(waits, wakeRead >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return Readiness::Failed;
  if (ready == 0) return Readiness::NothingYet;
  if (waits[1].revents != 0) return Readiness::Failed;
  if ((waits[0].revents & (POLLIN | POLLPRI)) == 0) {
    if ((waits[0].revents & POLLERR) == 0) return Readiness::Failed;
    // An error the network reported for an earlier datagram (an ICMP message) is no datagram
    // and no broken socket: taking it clears it, and the wait is over with nothing read.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(Native(fd), SOL_SOCKET, SO_ERROR, &error, &size);
    return Readiness::NothingYet;
  }
#endif
  return Readiness::Readable;
}

// ReadDatagram found nothing to read after all (another reader took it).
constexpr long long kNothingRead = -2;

// Reads one datagram of a ready socket into `buffer`: its real length (above the buffer's size
// when it was cut off), kNothingRead, or -1 when the read failed.
long long ReadDatagram(std::intptr_t fd, std::vector<char>& buffer, sockaddr_in& from) {
  SocketLength fromSize = sizeof from;
#ifdef _WIN32
  const int size = static_cast<int>(buffer.size());
  const int got = recvfrom(Native(fd), buffer.data(), size, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
  if (got != SOCKET_ERROR) return got;
  const int error = LastError();
  if (error == WSAEMSGSIZE) return size + 1LL;  // Winsock cuts it off and does not tell how long it was
  if (WouldBlock(error)) return kNothingRead;
  // Every other error alike: one the network reported for an earlier datagram (a forged ICMP
  // message gives WSAECONNRESET or WSAENETRESET), an adapter going away, anything else. A
  // failure of this read, which the caller may try again.
  return -1;
#else
  // MSG_TRUNC: the result is the datagram's real length, so one larger than the buffer shows.
  const ssize_t got = recvfrom(Native(fd), buffer.data(), buffer.size(), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromSize);
  if (got < 0 && WouldBlock(errno)) return kNothingRead;
  return got < 0 ? -1 : got;
#endif
}

}  // namespace

void SetSocketErrorHook(SocketErrorHook hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

MulticastSocket::MulticastSocket() {
  StartWinsock();
#ifdef _WIN32
  // Winsock has no pipe to wait on: the wake-up is a datagram to a loopback socket of our own.
  wakeRead_ = NewUdpSocket();
  sockaddr_in local = Ipv4Address("127.0.0.1", 0);
  if (wakeRead_ > 0 && bind(Native(wakeRead_), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
      SetNonBlocking(wakeRead_)) {
    wakeWrite_ = wakeRead_;
  } else if (wakeRead_ > 0) {
    CloseNative(wakeRead_);
    wakeRead_ = -1;
  }
#else
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
  }
#endif
}

MulticastSocket::~MulticastSocket() {
  Close();
  if (wakeRead_ >= 0) CloseNative(wakeRead_);
  if (wakeWrite_ >= 0 && wakeWrite_ != wakeRead_) CloseNative(wakeWrite_);
}

bool MulticastSocket::Open(const std::string& bindAddress, int port, bool enableBroadcast,
                           bool joinMulticast, const std::string& groupAddress, bool shareAddress,
                           const std::vector<std::string>& joinInterfaces) {
  Close();
  fd_ = NewUdpSocket();
  if (fd_ <= 0) {
    fd_ = 0;
    return false;
  }
  if (enableBroadcast && !SetIntOption(fd_, SOL_SOCKET, SO_BROADCAST, 1)) return false;
  if (shareAddress) SetIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, 1);

  auto bindSocket = [&] {
    sockaddr_in local = Ipv4Address(bindAddress.empty() ? "0.0.0.0" : bindAddress, port < 1 ? 0 : port);
    if (bind(Native(fd_), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) return true;
    Report(SystemErrorText(LastError()));
    Close();
    return false;
  };
  auto joinGroup = [&] {
    if (!SetIntOption(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, 1)) {
      Report(Gbk("设置回环失败：") + SystemErrorText(LastError()));
      return false;
    }
    int joined = 0, error = 0;
    const std::vector<std::string> routed{""};
    for (const std::string& interfaceAddress : joinInterfaces.empty() ? routed : joinInterfaces) {
      if (JoinGroup(groupAddress, interfaceAddress)) {
        ++joined;
      } else {
        error = LastError();
      }
    }
    if (joined > 0) return true;
    Report(Gbk("加入组播失败：") + SystemErrorText(error));
    return false;
  };

  // The bind comes first, whatever the joins then do: Winsock joins a group only on a bound
  // socket, and a socket left unbound because no adapter was up at start would never hear an
  // announcement, not even once a later join succeeds.
  if (!bindSocket()) return false;
  SetNonBlocking(fd_);
  return !joinMulticast || joinGroup();
}

bool MulticastSocket::JoinGroup(const std::string& groupAddress, const std::string& interfaceAddress) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = inet_addr(groupAddress.c_str());
  request.imr_interface = InterfaceAddress(interfaceAddress);
  if (fd_ <= 0) return false;
  if (setsockopt(Native(fd_), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request), sizeof request) == 0) {
    return true;
  }
  return AlreadyMember(LastError());
}

bool MulticastSocket::SetSendInterface(const std::string& interfaceAddress) {
  if (fd_ <= 0) return false;
  in_addr address = InterfaceAddress(interfaceAddress);
  return setsockopt(Native(fd_), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&address), sizeof address) == 0;
}

void MulticastSocket::Close() {
  if (fd_ > 0) CloseNative(fd_);
  fd_ = 0;
}

int MulticastSocket::LocalPort() const {
  if (fd_ <= 0) return 0;
  sockaddr_in local{};
  SocketLength size = sizeof local;
  if (getsockname(Native(fd_), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

bool MulticastSocket::SendTo(const Bytes& data, const std::string& address, int port) {
  if (fd_ <= 0) return false;
  sockaddr_in to = Ipv4Address(address, port);
#ifdef _WIN32
  const int flags = 0;
#else
  const int flags = MSG_NOSIGNAL;
#endif
  auto sent = sendto(Native(fd_), data.data(), static_cast<int>(data.size()), flags,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent >= 0 && static_cast<std::size_t>(sent) == data.size();
}

bool MulticastSocket::Receive(ReceivedDatagram& out, int bufferSize, int timeoutMs) {
  if (fd_ <= 0) return false;
  if (bufferSize < 1) bufferSize = kDefaultBufferSize;
  if (timeoutMs == 0) timeoutMs = kDefaultTimeoutMs;
  out.length = -1;
  switch (WaitReadable(fd_, wakeRead_, timeoutMs)) {
    case Readiness::Failed:
      return false;
    case Readiness::NothingYet:
      out.gotDatagram = false;
      return true;
    case Readiness::Readable:
      break;
  }
  std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
  sockaddr_in from{};
  const long long got = ReadDatagram(fd_, buffer, from);
  if (got == kNothingRead) {
    out.gotDatagram = false;
    return true;
  }
  out.length = static_cast<int>(got);
  if (got < 1 || got > bufferSize) {
    out.data.clear();
    return false;
  }
  out.data.assign(buffer.data(), static_cast<std::size_t>(got));
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
  out.senderAddress = address;
  out.senderPort = ntohs(from.sin_port);
  out.gotDatagram = true;
  return true;
}

void MulticastSocket::Wake() {
  if (wakeWrite_ < 0) return;
  char byte = 1;
#ifdef _WIN32
  sockaddr_in self{};
  SocketLength size = sizeof self;
  if (getsockname(Native(wakeWrite_), reinterpret_cast<sockaddr*>(&self), &size) == 0) {
    sendto(Native(wakeWrite_), &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self), size);
  }
#else
  [[maybe_unused]] ssize_t written = write(Native(wakeWrite_), &byte, 1);
#endif
}

void MulticastSocket::Rearm() {
  if (wakeRead_ < 0) return;
  char drain[64];
#ifdef _WIN32
  while (recv(Native(wakeRead_), drain, sizeof drain, 0) > 0) {
  }
#else
  while (read(Native(wakeRead_), drain, sizeof drain) > 0) {
  }
#endif
}

}  // namespace mm
