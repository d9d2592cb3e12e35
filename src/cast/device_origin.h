#pragma once
// Where a device may send the program. Anybody on the network can answer a search or announce
// a device, and what the answer names is fetched and later sent the user's addresses: left
// unchecked, one such answer aims the program's requests at any host, the computer's own
// services on loopback among them. So the program talks to a device only at the address the
// device spoke from, as browsers' DIAL discovery does: its LOCATION must name, as an IPv4
// literal, the very address its datagram came from, and every control URL of its description
// must resolve to that same host (any port). Nothing is left to name resolution, and no
// redirect is followed on the way (see the description fetch and the SOAP requests).

#include <string>
#include <string_view>

namespace mm {

// The host of an http:// or https:// URL whose authority is exactly an IPv4 literal in plain
// dotted decimal (four parts, 0 to 255, no leading zeros), optionally followed by ":" and a
// port from 1 to 65535; empty for any other URL (a host name, user information, an empty or
// odd port, octal or hexadecimal parts, anything else in the authority).
std::string Ipv4LiteralHost(std::string_view url);

// True when `location` is an http:// URL whose host is the IPv4 literal `sender` (the dotted
// address the datagram came from).
bool LocationIsSender(std::string_view location, std::string_view sender);

// True when `url` (a request address the program would send to) has an IPv4 literal host, and
// it is the host of `location`; the ports may differ.
bool OnLocationHost(std::string_view url, std::string_view location);

}  // namespace mm
