/*
 * Decides whether an IP address, a piece of address text or a host name lies on the user's own
 * network. An address is first made canonical, IPv6 forms that carry an IPv4 address becoming that
 * IPv4 address, then matched against fixed local ranges and against this computer's interface
 * addresses, which are read anew on each check. HostIsLocalNetwork parses a literal or resolves a
 * name, and calls it local only when every resolved address is. On Windows, ParseIp and
 * HostIsLocalNetwork each keep Winsock started while they run.
 */
#include "http/address_scope.h"

#ifdef _WIN32
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>
#include <memory>
#include <string>

namespace mm {

namespace {

IpAddress FromV4(const void* bytes) {
  IpAddress address;
  std::memcpy(address.bytes.data(), bytes, 4);
  return address;
}

IpAddress FromV6(const void* bytes) {
  IpAddress address;
  address.v6 = true;
  std::memcpy(address.bytes.data(), bytes, 16);
  return address;
}

// Compares only as many leading bytes as the prefix has; the callers pass 12, leaving the last
// four for the IPv4 address.
bool StartsWithBytes(const IpAddress& address, std::initializer_list<unsigned char> prefix) {
  return std::memcmp(address.bytes.data(), prefix.begin(), prefix.size()) == 0;
}

// The IPv4 address an IPv6 address stands for: ::ffff:a.b.c.d (mapped), ::a.b.c.d (the old
// compatible form) and 64:ff9b::a.b.c.d (NAT64), which all end up at that IPv4 address.
std::optional<IpAddress> EmbeddedV4(const IpAddress& address) {
  if (!address.v6) return std::nullopt;
  const bool mapped = StartsWithBytes(address, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff});
  const bool compatible = StartsWithBytes(address, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const bool nat64 = StartsWithBytes(address, {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0});
  if (!mapped && !compatible && !nat64) return std::nullopt;
  IpAddress v4 = FromV4(address.bytes.data() + 12);
  // "::" and "::1" are IPv6's own unspecified and loopback addresses, not IPv4 ones.
  if (compatible && (v4.bytes[0] | v4.bytes[1] | v4.bytes[2]) == 0 && v4.bytes[3] <= 1) return std::nullopt;
  return v4;
}

bool IsLocalV4(const IpAddress& a) {
  // The masks test the high bits of the second byte: 100.64/10 keeps b1 from 64 to 127, and
  // 172.16/12 keeps 16 to 31.
  const unsigned char b0 = a.bytes[0], b1 = a.bytes[1];
  return b0 == 0 || b0 == 10 || b0 == 127 ||         // this host, private, loopback
         (b0 == 100 && (b1 & 0xc0) == 64) ||          // shared address space 100.64/10
         (b0 == 169 && b1 == 254) ||                  // link-local
         (b0 == 172 && (b1 & 0xf0) == 16) ||          // private 172.16/12
         (b0 == 192 && b1 == 168);                    // private 192.168/16
}

bool IsLocalV6(const IpAddress& a) {
  static const std::array<unsigned char, 16> unspecified{};
  std::array<unsigned char, 16> loopback{};
  loopback[15] = 1;
  const unsigned char b0 = a.bytes[0], b1 = a.bytes[1];
  // Unspecified and loopback are compared whole; the mask on the first byte lets both fc and fd
  // through as unique local.
  return a.bytes == unspecified || a.bytes == loopback ||
         (b0 & 0xfe) == 0xfc ||                       // unique local fc00::/7
         (b0 == 0xfe && (b1 & 0xc0) == 0x80) ||       // link-local fe80::/10
         (b0 == 0xfe && (b1 & 0xc0) == 0xc0);         // site-local fec0::/10, deprecated
}

// The same address, compared in the IPv4 form where it has one.
IpAddress Canonical(const IpAddress& address) { return EmbeddedV4(address).value_or(address); }

#ifdef _WIN32

std::vector<IpAddress> ReadOwnAddresses() {
  std::vector<IpAddress> found;
  const std::unique_ptr<char[]> buffer = AdapterAddressList(AF_UNSPEC);
  if (!buffer) return found;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter; adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      auto address = IpFromSockaddr(unicast->Address.lpSockaddr, static_cast<std::size_t>(unicast->Address.iSockaddrLength));
      if (address) found.push_back(*address);
    }
  }
  return found;
}

#else

std::vector<IpAddress> ReadOwnAddresses() {
  std::vector<IpAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  // The list is freed on every return from here on.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    // getifaddrs gives no length, so it is taken from the family; a family other than these two is
    // turned away by IpFromSockaddr whatever the length.
    const std::size_t length = entry->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (auto address = IpFromSockaddr(entry->ifa_addr, length)) found.push_back(*address);
  }
  return found;
}

#endif

#ifdef _WIN32
// Winsock's name and address functions need it started; the count is the system's.
struct WinsockUse {
  WinsockUse() {
    WSADATA data;
    // Winsock counts its starts, so cleanup runs only for a start that succeeded, balancing each
    // one.
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (started) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool started = false;
};
#else
struct WinsockUse {};
#endif

struct AddrinfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

#ifdef _WIN32
std::unique_ptr<char[]> AdapterAddressList(unsigned long family) {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::unique_ptr<char[]> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // On overflow GetAdaptersAddresses writes the size it needs into size; up to three tries allow
  // for the list growing between them.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<char[]>(size);
    result = GetAdaptersAddresses(family, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  // Any other error, or a third overflow, gives null.
  if (result != NO_ERROR) buffer.reset();
  return buffer;
}
#endif

std::optional<IpAddress> IpFromSockaddr(const sockaddr* address, std::size_t length) {
  if (!address) return std::nullopt;
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    return FromV4(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    return FromV6(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  return std::nullopt;
}

std::optional<IpAddress> ParseIp(std::string_view text) {
  // Example: "[fe80::1%eth0]" loses its brackets, then its zone, leaving "fe80::1".
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  text = text.substr(0, text.find('%'));
  // 45 characters is the longest IPv6 text, one with an embedded IPv4 address.
  if (text.empty() || text.size() > 45) return std::nullopt;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  [[maybe_unused]] const WinsockUse winsock;
  unsigned char bytes[16] = {};
  if (inet_pton(AF_INET, copy.c_str(), bytes) == 1) return FromV4(bytes);
  if (inet_pton(AF_INET6, copy.c_str(), bytes) == 1) return FromV6(bytes);
  return std::nullopt;
}

bool IsLocalNetwork(const IpAddress& address, const std::vector<IpAddress>& own) {
  const IpAddress canonical = Canonical(address);
  if (canonical.v6 ? IsLocalV6(canonical) : IsLocalV4(canonical)) return true;
  for (const IpAddress& mine : own) {
    if (Canonical(mine) == canonical) return true;
  }
  return false;
}

std::vector<IpAddress> OwnAddresses() { return ReadOwnAddresses(); }

bool IsLocalNetworkAddress(const IpAddress& address) { return IsLocalNetwork(address, OwnAddresses()); }

bool HostIsLocalNetwork(std::string_view host) {
  if (host.empty()) return false;
  // A literal needs no resolver.
  if (auto literal = ParseIp(host)) return IsLocalNetworkAddress(*literal);
  [[maybe_unused]] const WinsockUse winsock;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // SOCK_STREAM keeps one entry per address instead of one per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  std::unique_ptr<addrinfo, AddrinfoDeleter> owner(list);
  // Read once and shared by every resolved entry.
  const std::vector<IpAddress> own = OwnAddresses();
  for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
    auto address = IpFromSockaddr(entry->ai_addr, static_cast<std::size_t>(entry->ai_addrlen));
    // One address that is not local, or cannot be read, makes the whole name not local.
    if (!address || !IsLocalNetwork(*address, own)) return false;
  }
  return true;
}

}  // namespace mm
