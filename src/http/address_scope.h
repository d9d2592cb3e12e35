#pragma once
// Whether an IP address belongs to the user's own network. Addresses that come from catalogue
// data (a poster, an episode's playlist, its keys and segments, every redirect on the way) are
// written by whoever runs the catalogue site; left alone, such an address could make this
// computer fetch a page from a router, a NAS or a service on this very computer and hand it
// to the TV. The check is made on the address actually connected to (see TransferRequest),
// so a host name that resolves to 127.0.0.1 is caught as well as a literal one.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sockaddr;

namespace mm {

// An IPv4 (4 bytes used) or IPv6 (16 bytes) address in network order.
struct IpAddress {
  bool v6 = false;
  std::array<unsigned char, 16> bytes{};
  bool operator==(const IpAddress&) const = default;
};

// The address of an AF_INET or AF_INET6 socket address; nothing for another family or a
// length too short for its family.
std::optional<IpAddress> IpFromSockaddr(const sockaddr* address, std::size_t length);

// Dotted IPv4 or IPv6 text, with or without the brackets of a URL host ("[::1]"); a zone
// ("fe80::1%eth0") is ignored. Nothing for anything else, host names included.
std::optional<IpAddress> ParseIp(std::string_view text);

// True for an address of the user's own network: loopback (127/8, ::1), "this host" (0/8, ::),
// link-local (169.254/16, fe80::/10), private (10/8, 172.16/12, 192.168/16, fc00::/7 unique
// local, fec0::/10 site-local), shared address space (100.64/10), any of `own` (this computer's
// addresses), and the IPv4-mapped, -compatible and NAT64 (64:ff9b::/96) IPv6 forms of these.
bool IsLocalNetwork(const IpAddress& address, const std::vector<IpAddress>& own);

// Every address of this computer's interfaces (getifaddrs; GetAdaptersAddresses on Windows),
// read anew at each call: an adapter may come up or change its address at any time.
std::vector<IpAddress> OwnAddresses();

#ifdef _WIN32
// GetAdaptersAddresses' list of adapters for `family` (AF_INET, AF_UNSPEC) with their unicast
// addresses (no anycast, multicast or DNS server entries), in a buffer of its own that starts
// with the first IP_ADAPTER_ADDRESSES; null when the list cannot be read.
std::unique_ptr<char[]> AdapterAddressList(unsigned long family);
#endif

// IsLocalNetwork against this computer's own addresses as they are now.
bool IsLocalNetworkAddress(const IpAddress& address);

// True when `host` (a URL's host: a name, a literal address, "[v6]") is on the user's own
// network: a local-network literal, or a name every resolved address of which is one. A name
// that does not resolve is not: where a host is cannot be known, the safe answer is "away".
// Resolving may take as long as the system's resolver does.
bool HostIsLocalNetwork(std::string_view host);

}  // namespace mm
