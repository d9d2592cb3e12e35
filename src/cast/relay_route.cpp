#include "cast/relay_route.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <array>
#include <cstring>

#include "util/text.h"

namespace mm {

namespace {

// The MIME type of one sink entry ("protocol:network:type:info"); "" when it has none or is
// for another protocol than HTTP GET, the only one an address of ours or of a site is fetched by.
std::string EntryType(std::string_view entry) {
  if (AsciiLower(Trim(entry.substr(0, entry.find(':')))) != "http-get") return {};
  for (int field = 0; field < 2; ++field) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return {};
    entry.remove_prefix(colon + 1);
  }
  return Trim(entry.substr(0, entry.find(':')));
}

template <class Test>
bool AnyEntry(std::string_view sink, Test&& test) {
  while (!sink.empty()) {
    const std::size_t comma = sink.find(',');
    if (test(AsciiLower(EntryType(sink.substr(0, comma))))) return true;
    if (comma == std::string_view::npos) break;
    sink.remove_prefix(comma + 1);
  }
  return false;
}

// The types renderers and origins name HLS playlists by (Rygel lists the video/ ones).
constexpr std::array<std::string_view, 6> kHlsTypes = {"application/vnd.apple.mpegurl", "application/x-mpegurl",
                                                      "audio/mpegurl", "audio/x-mpegurl",
                                                      "video/mpegurl", "video/x-mpegurl"};

}  // namespace

bool SinkNamesType(std::string_view sink, std::string_view mime) {
  const std::string wanted = AsciiLower(mime);
  return AnyEntry(sink, [&](const std::string& type) { return type == "*" || type == wanted; });
}

bool SinkNamesHls(std::string_view sink) {
  return AnyEntry(sink, [](const std::string& type) {
    for (std::string_view hls : kHlsTypes) {
      if (type == hls) return true;
    }
    return false;
  });
}

CastRoute ChooseRoute(std::string_view address, bool hls, std::string_view fileMime, std::string_view sink) {
  if (sink.empty()) return CastRoute::TryDirect;  // it did not say: let it try
  if (hls && !SinkNamesHls(sink)) return CastRoute::Relay;
  const bool http = StartsWith(address, "http://", true);
  const bool named = hls || SinkNamesType(sink, fileMime);
  return http && named ? CastRoute::Direct : CastRoute::TryDirect;
}

std::string LocalAddressTowards(const std::string& ipv4) {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
  using Native = SOCKET;
  using Length = int;
  const Native none = INVALID_SOCKET;
  auto closeSocket = [](Native s) { closesocket(s); };
#else
  using Native = int;
  using Length = socklen_t;
  const Native none = -1;
  auto closeSocket = [](Native s) { close(s); };
#endif
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);  // any port: a datagram socket's connect sends nothing
  if (inet_pton(AF_INET, ipv4.c_str(), &peer.sin_addr) != 1) return {};
  const Native s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == none) return {};
  std::string local;
  sockaddr_in self{};
  Length size = sizeof(self);
  if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&self), &size) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &self.sin_addr, text, sizeof(text))) local = text;
  }
  closeSocket(s);
  return local == "0.0.0.0" ? std::string() : local;
}

}  // namespace mm
