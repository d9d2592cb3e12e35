/*
 * Lists the computer's IPv4 addresses that sit on adapters which are up, can multicast and are not
 * loopback. On Windows it reads them from the adapter address list, and elsewhere from getifaddrs;
 * both give AdapterAddress records in the system's order. MulticastInterfaces folds those records
 * to one entry per adapter name, keeping the first address seen. MulticastNetworks keeps every
 * address with its prefix length. Each public call reads the system's list afresh, so no state is
 * shared between calls.
 */
#include "cast/network_interfaces.h"

#ifdef _WIN32
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include <cstdint>
#include <memory>

#include "http/address_scope.h"

namespace mm {

namespace {

std::string Dotted(const in_addr& address) {
  // Zeroed so that if inet_ntop fails, the result is an empty string rather than stray bytes.
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  return dotted;
}

// One IPv4 address of an adapter that is up, can send multicast and is not loopback.
struct AdapterAddress {
  std::string name;
  in_addr address;
  int prefixLength;
};

#ifdef _WIN32

std::vector<AdapterAddress> AdapterAddresses() {
  std::vector<AdapterAddress> found;
  const std::unique_ptr<char[]> buffer = AdapterAddressList(AF_INET);
  // A null buffer means the list could not be read, and the result is then empty.
  if (!buffer) return found;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (adapter->Flags & IP_ADAPTER_NO_MULTICAST) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      // An entry with no address, or an IPv6 one, is skipped, so only IPv4 addresses are kept.
      if (!address || address->sa_family != AF_INET) continue;
      found.push_back({adapter->AdapterName, reinterpret_cast<const sockaddr_in*>(address)->sin_addr,
                       static_cast<int>(unicast->OnLinkPrefixLength)});
    }
  }
  return found;
}

#else

int PrefixLength(const sockaddr* netmask) {
  if (!netmask || netmask->sa_family != AF_INET) return 32;
  std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr.s_addr);
  int length = 0;
  while (mask & 0x80000000u) {
    ++length;
    mask <<= 1;
  }
  return length;
}

std::vector<AdapterAddress> AdapterAddresses() {
  std::vector<AdapterAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  // Frees the list on every return path, including the early exits of the loop below.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
    const unsigned flags = entry->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
    found.push_back({entry->ifa_name, reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
                     PrefixLength(entry->ifa_netmask)});
  }
  return found;
}

#endif

}  // namespace

std::vector<NetworkInterface> MulticastInterfaces() {
  // Each adapter once, with its first address.
  std::vector<NetworkInterface> interfaces;
  for (const AdapterAddress& found : AdapterAddresses()) {
    bool seen = false;
    // Names are compared exactly. Because the list is in system order, the first address found for
    // an adapter is the one kept.
    for (const NetworkInterface& adapter : interfaces) seen = seen || adapter.name == found.name;
    if (!seen) interfaces.push_back({found.name, Dotted(found.address)});
  }
  return interfaces;
}

std::vector<Ipv4Network> MulticastNetworks() {
  std::vector<Ipv4Network> networks;
  for (const AdapterAddress& found : AdapterAddresses()) networks.push_back({Dotted(found.address), found.prefixLength});
  return networks;
}

}  // namespace mm
