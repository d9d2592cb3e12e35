#include "cast/relay_route.h"

#include <array>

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

}  // namespace mm
