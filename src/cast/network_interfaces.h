#pragma once
// The computer's IPv4 adapters that SSDP can use. A computer with wired and wireless adapters,
// a VPN or a virtual machine's adapter has more than one, and the routing table picks only
// one of them for the multicast group: the TV may well be on another. So discovery joins the
// group and sends its search on each of them.

#include <string>
#include <vector>

namespace mm {

struct NetworkInterface {
  std::string name;
  std::string address;  // the adapter's first IPv4 address, dotted
};

// Every adapter that is up, can send multicast and has an IPv4 address, in the system's order,
// once each; loopback is left out. Empty when there is none (a computer with loopback alone,
// or when the list cannot be read): then the routing table's choice is all there is.
std::vector<NetworkInterface> MulticastInterfaces();

// One IPv4 network an adapter is on: its address there and the length of the network prefix.
struct Ipv4Network {
  std::string address;  // dotted
  int prefixLength = 32;
};

// The networks of the adapters MulticastInterfaces lists: every IPv4 address of each, with its
// prefix. Loopback is left out here too.
std::vector<Ipv4Network> MulticastNetworks();

}  // namespace mm
