// Which way an address goes to a renderer, from what its sink list (GetProtocolInfo) names:
// as it is, through the relay at once, or as it is first and through the relay after a refusal.
#include <gtest/gtest.h>

#include "cast/relay_route.h"

namespace mm {
namespace {

// What Rygel's playbin renderer answers, cut to the entries that matter: HLS under the video/
// and audio/ types, transport streams as video/mpeg, and rtsp entries beside the http-get ones.
constexpr const char* kRygelLike =
    "rtsp:*:video/mp4:*,http-get:*:audio/mpegurl:*,http-get:*:video/x-mpegurl:*,http-get:*:video/mpeg:*,"
    "http-get:*:video/mp4:*";

TEST(RelayRouteTest, TheSinkListDecidesTheWay) {
  struct Row {
    const char* name;
    const char* address;
    bool hls;
    const char* fileMime;
    const char* sink;
    CastRoute route;
  };
  const Row rows[] = {
      {"nothing told: try it as it is", "http://o/a.m3u8", true, "", "", CastRoute::TryDirect},
      {"HLS, no HLS type listed: relay at once", "http://o/a.m3u8", true, "",
       "http-get:*:video/mpeg:*,http-get:*:video/mp4:*", CastRoute::Relay},
      {"HLS listed as application/vnd.apple.mpegurl", "http://o/a.m3u8", true, "",
       "http-get:*:application/vnd.apple.mpegurl:*", CastRoute::Direct},
      {"HLS listed only as video/x-mpegurl", "http://o/a.m3u8", true, "", "http-get:*:video/x-mpegurl:*",
       CastRoute::Direct},
      {"HLS listed only as video/mpegurl, in capitals", "http://o/a.m3u8", true, "", "HTTP-GET:*:Video/MPEGURL:*",
       CastRoute::Direct},
      {"HLS listed only for rtsp: relay at once", "http://o/a.m3u8", true, "", "rtsp:*:application/x-mpegurl:*",
       CastRoute::Relay},
      {"Rygel's list takes HLS as it is", "http://o/a.m3u8", true, "", kRygelLike, CastRoute::Direct},
      {"a listed file type over http", "http://o/a.mp4", false, "video/mp4", "http-get:*:video/mp4:*", CastRoute::Direct},
      {"any type (*) over http", "http://o/a.mkv", false, "video/x-matroska", "http-get:*:*:*", CastRoute::Direct},
      {"a listed file type over https: try it first", "https://o/a.mp4", false, "video/mp4", "http-get:*:video/mp4:*",
       CastRoute::TryDirect},
      {"a type listed only for rtsp: try it first", "http://o/a.mp4", false, "video/mp4", "rtsp:*:video/mp4:*",
       CastRoute::TryDirect},
      {"an unlisted file type: try it first", "http://o/a.mkv", false, "video/x-matroska", kRygelLike,
       CastRoute::TryDirect},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChooseRoute(row.address, row.hls, row.fileMime, row.sink), row.route);
  }
}

}  // namespace
}  // namespace mm
