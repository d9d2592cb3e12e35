/*
 * Plays a UPnP device's side of SSDP with plain sockets. The constructor opens a listening socket
 * joined to the group on the test's port and a separate sending socket bound to the device's own
 * address, then starts Loop on its own thread. Loop records each M-SEARCH and its sender under
 * mutex_, counts other devices' NOTIFYs and answers searches while answering_ holds. The getters
 * copy those records under the same lock, and the destructor raises wake_ to end Loop before the
 * sockets close.
 */
#include "support/ssdp_peer.h"

#include <random>

#include "support/test_socket.h"

namespace mm::test {

namespace {

// The standard SSDP multicast group; the port is the test's own rather than 1900.
constexpr const char* kGroup = "239.255.255.250";

void SetOption(SocketHandle s, int level, int name, const void* value, int size) {
  setsockopt(s, level, name, static_cast<const char*>(value), size);
}

}  // namespace

int SsdpTestPort() {
  // Seeded once per process so that tests running side by side draw different ports; random() %
  // 30000 is 0 to 29999, so the port is 20000 to 49999.
  static std::mt19937 random{std::random_device{}()};
  return 20000 + static_cast<int>(random() % 30000);
}

std::string SsdpAnswer(const std::string& location, const std::string& usn, const std::string& headersBeforeLocation) {
  // The caller's header lines go between EXT and LOCATION, ahead of the address a controller
  // parses.
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n" + headersBeforeLocation + "LOCATION: " + location +
         "\r\nSERVER: Linux/6 UPnP/1.0 Test/1.0\r\nST: upnp:rootdevice\r\nUSN: " + usn + "\r\n\r\n";
}

SsdpPeer::SsdpPeer(int groupPort, std::string location, std::string usn, SsdpPeerOptions options)
    : port_(groupPort), location_(std::move(location)), usn_(std::move(usn)), options_(std::move(options)) {
  wake_ = std::make_unique<WakeSignal>();
  fd_ = OpenSocket(SOCK_DGRAM);
  int one = 1;
  // Lets this socket share the group port with the program's sockets and with other peers on the
  // same machine.
  SetOption(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ip_mreq request{};
  request.imr_multiaddr.s_addr = inet_addr(kGroup);
  request.imr_interface.s_addr = htonl(INADDR_ANY);
  if (!options_.interfaceAddress.empty()) {
#ifdef IP_MULTICAST_ALL
    // Only this adapter's memberships: Linux otherwise hands a wildcard-bound socket every group
    // datagram that any socket of the machine joined for.
    int zero = 0;
    SetOption(fd_, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
#endif
    request.imr_interface.s_addr = inet_addr(options_.interfaceAddress.c_str());
    SetOption(fd_, IPPROTO_IP, IP_MULTICAST_IF, &request.imr_interface, sizeof request.imr_interface);
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port_));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Winsock joins a group only on a bound socket; Linux takes either order.
  bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  SetOption(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);

  // A device speaks from its own address (a datagram sent to the group from an unbound socket
  // on loopback would come from 0.0.0.0).
  const std::string source = !options_.sourceAddress.empty()      ? options_.sourceAddress
                             : !options_.interfaceAddress.empty() ? options_.interfaceAddress
                                                                  : "127.0.0.1";
  // A second socket for speaking, so answers and announcements come from `source` while fd_ stays
  // bound to the wildcard for hearing; its port is 0, so the system picks one.
  sendFd_ = OpenSocket(SOCK_DGRAM);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = inet_addr(source.c_str());
  // When the bind fails, the socket stays unbound and the system picks the address at send time;
  // SpeaksFromItsSource reports which case held.
  sourceBound_ = bind(sendFd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
  SetOption(sendFd_, IPPROTO_IP, IP_MULTICAST_IF, &from.sin_addr, sizeof from.sin_addr);
  // Started last, once both sockets and wake_ exist, because Loop uses them at once.
  thread_ = std::thread([this] { Loop(); });
}

SsdpPeer::~SsdpPeer() {
  // Loop must end before the sockets close, or its poll and recvfrom would use closed handles.
  wake_->Raise();
  if (thread_.joinable()) thread_.join();
  CloseSocket(fd_);
  CloseSocket(sendFd_);
}

void SsdpPeer::Loop() {
  for (;;) {
    pollfd waits[2] = {{fd_, POLLIN, 0}, {wake_->Handle(), POLLIN, 0}};
    // With no timeout, only a datagram or the wake signal moves the loop; a poll error or a raised
    // wake ends it.
    if (PollSockets(waits, 2, -1) < 0 || waits[1].revents) return;
    static thread_local char buffer[65536];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    auto got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) continue;
    std::string text(buffer, static_cast<std::size_t>(got));
    if (text.rfind("NOTIFY", 0) == 0) {
      // The peer hears its own NOTIFY back through its group membership and tells it apart by
      // location_; with an empty location_, every NOTIFY counts.
      const bool own = !location_.empty() && text.find(location_) != std::string::npos;
      std::lock_guard lock(mutex_);
      if (!own) {
        ++notifies_;
        lastNotify_ = std::chrono::steady_clock::now();
      }
      continue;
    }
    if (text.rfind("M-SEARCH", 0) != 0) continue;
    char sender[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    {
      std::lock_guard lock(mutex_);
      // Recorded even while not answering, so a test can check what was asked of a silent device.
      searches_.push_back(text);
      senders_.push_back(sender);
    }
    if (!answering_) continue;
    // The header block of a complete search ends with an empty line, that is CR LF CR LF.
    const bool complete = text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0;
    if (options_.strict && !complete) continue;
    std::string answer = SsdpAnswer(location_, usn_, options_.headersBeforeLocation);
    // Unicast back to the searcher's address and port, sent through sendFd_ so that it comes from
    // the source address.
    sendto(sendFd_, answer.data(), static_cast<int>(answer.size()), 0, reinterpret_cast<sockaddr*>(&from), size);
  }
}

void SsdpPeer::Notify() {
  // HOST names the standard port 1900 whatever port_ the datagram is sent to.
  std::string notify = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n" +
                       options_.headersBeforeLocation + "LOCATION: " + location_ +
                       "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: " + usn_ + "\r\n\r\n";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  to.sin_addr.s_addr = inet_addr(kGroup);
  sendto(sendFd_, notify.data(), static_cast<int>(notify.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void SsdpPeer::SendRaw(const std::string& bytes, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port ? port : port_));
  to.sin_addr.s_addr = inet_addr(port ? "127.0.0.1" : kGroup);
  sendto(sendFd_, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::vector<std::string> SsdpPeer::SearchesHeard() const {
  std::lock_guard lock(mutex_);
  // Returns a copy under the lock, since Loop may append at the same time.
  return searches_;
}

int SsdpPeer::NotifiesHeard() const {
  std::lock_guard lock(mutex_);
  return notifies_;
}

std::chrono::steady_clock::time_point SsdpPeer::LastNotifyAt() const {
  std::lock_guard lock(mutex_);
  return lastNotify_;
}

std::vector<std::string> SsdpPeer::SearchSenders() const {
  std::lock_guard lock(mutex_);
  return senders_;
}

}  // namespace mm::test
