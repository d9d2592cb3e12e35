#include "cast/local_networks.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstdint>
#include <string>

namespace mm {

namespace {

// The address in host byte order; false when `dotted` is not a plain IPv4 address.
bool ParseIpv4(std::string_view dotted, std::uint32_t& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, std::string(dotted).c_str(), &parsed) != 1) return false;
  address = ntohl(parsed.s_addr);
  return true;
}

std::uint32_t Mask(int prefixLength) {
  if (prefixLength <= 0) return 0;
  if (prefixLength >= 32) return 0xFFFFFFFFu;
  return ~((std::uint32_t{1} << (32 - prefixLength)) - 1);
}

}  // namespace

bool OnLocalNetwork(std::string_view sender, const std::vector<Ipv4Network>& networks) {
  std::uint32_t address = 0;
  if (!ParseIpv4(sender, address)) return false;
  if ((address >> 24) == 127) return true;
  for (const Ipv4Network& network : networks) {
    std::uint32_t own = 0;
    // A prefix of 0 would take in the whole internet: such an adapter names no network.
    if (network.prefixLength < 1 || !ParseIpv4(network.address, own)) continue;
    const std::uint32_t mask = Mask(network.prefixLength);
    if ((address & mask) == (own & mask)) return true;
  }
  return false;
}

void LocalNetworks::Reload() {
  std::vector<Ipv4Network> networks = MulticastNetworks();
  std::lock_guard lock(mutex_);
  networks_ = std::move(networks);
  readAt_ = Clock::now();
  read_ = true;
}

bool LocalNetworks::Holds(std::string_view sender) {
  {
    std::lock_guard lock(mutex_);
    if (OnLocalNetwork(sender, networks_)) return true;
    if (read_ && Clock::now() - readAt_ < std::chrono::seconds(1)) return false;
  }
  Reload();
  std::lock_guard lock(mutex_);
  return OnLocalNetwork(sender, networks_);
}

}  // namespace mm
