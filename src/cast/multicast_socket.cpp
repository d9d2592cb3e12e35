#include "cast/multicast_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "util/encoding.h"

namespace mm {

namespace {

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

// The system's message for the last error, at most 256 characters, blanks trimmed at both ends.
std::string SystemErrorText(int error) {
  char buffer[257] = {};
  const char* text = strerror_r(error, buffer, sizeof buffer - 1);
  std::string message(text ? text : "");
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

bool SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

void SetSocketErrorHook(SocketErrorHook hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

MulticastSocket::MulticastSocket() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
  }
}

MulticastSocket::~MulticastSocket() {
  Close();
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

bool MulticastSocket::Open(const std::string& bindAddress, int port, bool enableBroadcast,
                           bool joinMulticast, const std::string& groupAddress, bool shareAddress,
                           const std::vector<std::string>& joinInterfaces) {
  Close();
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ <= 0) {
    fd_ = 0;
    return false;
  }
  if (enableBroadcast && !SetIntOption(fd_, SOL_SOCKET, SO_BROADCAST, 1)) return false;
  if (shareAddress) SetIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, 1);
  if (joinMulticast) {
    if (!SetIntOption(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, 1)) {
      Report(Gbk("设置回环失败：") + SystemErrorText(errno));
      return false;
    }
    int joined = 0, error = 0;
    const std::vector<std::string> routed{""};
    for (const std::string& interfaceAddress : joinInterfaces.empty() ? routed : joinInterfaces) {
      if (JoinGroup(groupAddress, interfaceAddress)) {
        ++joined;
      } else {
        error = errno;
      }
    }
    if (joined == 0) {
      Report(Gbk("加入组播失败：") + SystemErrorText(error));
      return false;
    }
  }
  sockaddr_in local = Ipv4Address(bindAddress.empty() ? "0.0.0.0" : bindAddress, port < 1 ? 0 : port);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) return true;
  const int error = errno;
  Report(SystemErrorText(error));
  Close();
  return false;
}

bool MulticastSocket::JoinGroup(const std::string& groupAddress, const std::string& interfaceAddress) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = inet_addr(groupAddress.c_str());
  request.imr_interface.s_addr = interfaceAddress.empty() ? htonl(INADDR_ANY) : inet_addr(interfaceAddress.c_str());
  if (setsockopt(fd_ > 0 ? fd_ : -1, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) return true;
  return errno == EADDRINUSE;  // a member there already
}

bool MulticastSocket::SetSendInterface(const std::string& interfaceAddress) {
  in_addr address{};
  address.s_addr = interfaceAddress.empty() ? htonl(INADDR_ANY) : inet_addr(interfaceAddress.c_str());
  return setsockopt(fd_ > 0 ? fd_ : -1, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) == 0;
}

void MulticastSocket::Close() {
  if (fd_ > 0) close(fd_);
  fd_ = 0;
}

int MulticastSocket::LocalPort() const {
  if (fd_ <= 0) return 0;
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

bool MulticastSocket::SendTo(const Bytes& data, const std::string& address, int port) {
  sockaddr_in to = Ipv4Address(address, port);
  ssize_t sent = sendto(fd_ > 0 ? fd_ : -1, data.data(), data.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent >= 0 && static_cast<std::size_t>(sent) == data.size();
}

bool MulticastSocket::Receive(ReceivedDatagram& out, int bufferSize, int timeoutMs) {
  if (fd_ <= 0) return false;
  if (bufferSize < 1) bufferSize = kDefaultBufferSize;
  if (timeoutMs == 0) timeoutMs = kDefaultTimeoutMs;
  out.length = -1;

  pollfd waits[2] = {{fd_, POLLIN | POLLPRI, 0}, {wakeRead_, POLLIN, 0}};
  int ready;
  do {
    ready = poll(waits, wakeRead_ >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return false;
  if (ready == 0) {
    out.gotDatagram = false;
    return true;
  }
  if (waits[1].revents != 0) return false;  // woken: the receive thread is to stop
  if ((waits[0].revents & (POLLIN | POLLPRI)) == 0) {
    if ((waits[0].revents & POLLERR) == 0) return false;
    // An error the network reported for an earlier datagram (an ICMP message) is no datagram
    // and no broken socket: taking it clears it, and the wait is over with nothing read.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    out.gotDatagram = false;
    return true;
  }

  std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
  sockaddr_in from{};
  socklen_t fromSize = sizeof from;
  // MSG_TRUNC: the result is the datagram's real length, so one larger than the buffer shows.
  ssize_t got = recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &fromSize);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    out.gotDatagram = false;  // readiness without data (another reader took it): nothing yet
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
  if (wakeWrite_ >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(wakeWrite_, &byte, 1);
  }
}

void MulticastSocket::Rearm() {
  if (wakeRead_ < 0) return;
  char drain[64];
  while (read(wakeRead_, drain, sizeof drain) > 0) {
  }
}

}  // namespace mm
