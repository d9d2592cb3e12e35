// What an origin hands the relay before any byte reaches the TV: a playlist text with the
// address it came from (master or media, keys, ranges, maps), the segment bytes the image
// header is cut from, and what a TV sends in its seek header and sink list.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "hls/hls_playlist.h"
#include "hls/transport_stream.h"
#include "relay/dlna_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string url = input.ConsumeRandomLengthString(128);
  const std::string header = input.ConsumeRandomLengthString(64);
  const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const std::string body = input.ConsumeRemainingBytesAsString();

  mm::hls::PlaylistLimits limits;
  limits.maxSegments = 1000;
  mm::hls::ParsedPlaylist parsed = mm::hls::ParsePlaylist(body, url, limits);
  mm::hls::HighestVariant(parsed.variants);
  const mm::hls::MediaPlaylist& media = parsed.media;
  const double duration = media.Duration();
  media.StartOf(media.SegmentAt(duration / 2));
  for (const mm::hls::Segment& segment : media.segments) {
    if (segment.key >= static_cast<int>(media.keys.size()) || segment.map >= static_cast<int>(media.maps.size())) {
      __builtin_trap();  // an index the relay would follow out of its list
    }
  }

  mm::hls::TransportStreamCutter cutter(2048);
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += piece) cutter.Feed(std::string_view(body).substr(at, piece), out);
  cutter.Finish(out);
  if (out.size() > body.size()) __builtin_trap();

  double seconds = 0;
  mm::relay::ParseTimeSeek(header, seconds);
  mm::relay::TransportStreamMime(header);
  return 0;
}
