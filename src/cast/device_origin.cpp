/*
 * Checks that the URLs named by an announcement point at an IPv4 literal host, the sender's own
 * address. Host and port are parsed by hand, with no name resolution.
 */
#include "cast/device_origin.h"

#include "util/text.h"

namespace mm {

namespace {

// A decimal number from `min` to `max`, written without leading zeros.
bool IsNumberIn(std::string_view text, long min, long max) {
  // The size limit keeps stol within range. The leading-zero test rejects, for example, "010" and
  // "0080", while "0" itself passes.
  if (!AllDigits(text) || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
  const long value = std::stol(std::string(text));
  return value >= min && value <= max;
}

bool IsDottedQuad(std::string_view host) {
  int parts = 0;
  for (;;) {
    const std::size_t dot = host.find('.');
    if (!IsNumberIn(host.substr(0, dot), 0, 255)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

}  // namespace

std::string Ipv4LiteralHost(std::string_view url) {
  std::string_view rest;
  if (StartsWith(url, "http://", true)) {
    rest = url.substr(7);
  } else if (StartsWith(url, "https://", true)) {
    rest = url.substr(8);
  } else {
    return {};
  }
  // With no path, find returns npos and the whole rest is the authority.
  const std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host = authority;
  if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    if (!IsNumberIn(authority.substr(colon + 1), 1, 65535)) return {};
  }
  return IsDottedQuad(host) ? std::string(host) : std::string();
}

bool LocationIsSender(std::string_view location, std::string_view sender) {
  // The empty-sender check stops an empty host, which a malformed LOCATION yields, from matching
  // an empty sender.
  return StartsWith(location, "http://", true) && !sender.empty() && Ipv4LiteralHost(location) == sender;
}

bool OnLocationHost(std::string_view url, std::string_view location) {
  const std::string host = Ipv4LiteralHost(url);
  return !host.empty() && host == Ipv4LiteralHost(location);
}

}  // namespace mm
