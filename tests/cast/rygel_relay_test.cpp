// Rygel's playbin renderer and an HLS playlist whose origin sends no DLNA headers: Rygel's sink
// list names HLS types, so the cast session sends the playlist as it is, and Rygel never answers
// that SetAVTransportURI (its log: "assertion 'features != NULL' failed") while it goes on
// answering everything else. The session then hands it the relay's transport stream, which
// carries the DLNA headers, and Rygel plays that in real time. Rygel shows the video in a
// window on an Xvfb, on an adapter of the namespace that tests/cast/playing_renderer.sh makes:
// with a fake sink it would decode as fast as it can and the stream would "end" at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cast/cast_session.h"
#include "peers/media_info.h"
#include "peers/rygel_renderer.h"
#include "peers/search_finds_renderer.h"
#include "relay/hls_fixtures.h"
#include "support/ssdp_peer.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm::test {
namespace {

// Rygel's adapter: the program searches out of its adapters, not the loopback, and the relay
// listens on the address that reaches the renderer and serves that address only.
constexpr const char* kRendererAdapter = "bv1";
constexpr const char* kRendererAddress = "192.0.2.2";

struct Row {
  const char* name;
  const char* folder;  // on the origin: index.m3u8 and its segments
  bool encrypted;      // AES-128, the key beside the playlist, no IV attribute
};

const Row kRows[] = {
    {"plain", "/vod", false},
    {"aes-128", "/aes", true},
};

// The fixtures' playlists on an origin that answers as a CDN does: a type, byte ranges, and no
// DLNA header at all.
void PutPlaylists(Origin& origin) {
  const HlsFixtures& fx = Fixtures();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < fx.high.size(); ++i) names.push_back(std::to_string(i) + ".ts");
  for (const Row& row : kRows) {
    const std::string folder = row.folder;
    const std::vector<std::string>& segments = row.encrypted ? fx.encrypted : fx.high;
    for (std::size_t i = 0; i < segments.size(); ++i) origin.Put(folder + "/" + names[i], segments[i], "video/mp2t");
    const std::string key = row.encrypted ? "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n" : "";
    if (row.encrypted) origin.Put(folder + "/key.bin", fx.key);
    origin.Put(folder + "/index.m3u8", MediaPlaylistText(names, fx.durations, key, true), "application/vnd.apple.mpegurl");
  }
}

bool Asked(const Origin& origin, const std::string& method, const std::string& target) {
  for (const RecordedRequest& request : origin.server.Requests()) {
    if (request.method == method && request.target == target) return true;
  }
  return false;
}

TEST(RygelRelayTest, APlaylistRygelHangsOnPlaysThroughTheRelayInRealTime) {
  if (!RygelRenderer::Installed()) GTEST_SKIP() << "rygel is not installed";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/cast/playing_renderer.sh";
  ASSERT_TRUE(Fixtures().ok) << Fixtures().error;
  Origin origin;
  PutPlaylists(origin);

  // On before the program, as a TV is: its start-up announcements are over before we search.
  SsdpPeer listener(1900, "", "");
  listener.SetAnswering(false);
  RygelRenderer rygel("卧室 Rygel", {.interfaceName = kRendererAdapter, .videoSink = "ximagesink"});
  ASSERT_TRUE(rygel.Started());
  KeyValueTable record;
  ASSERT_TRUE(SearchFindsTheRenderer(listener, [&] { return rygel.Log(); }, record));

  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string playlist = origin.Url(std::string(row.folder) + "/index.m3u8");
    std::mutex mutex;
    std::vector<CastResult> results;
    // A cast time-out of a few seconds: the program's own (15 s) is how long Rygel keeps the
    // session waiting on the playlist before the relay takes over.
    CastSession session({.castEnded = [&](const CastJob&, const CastResult& r) {
                          std::lock_guard lock(mutex);
                          results.push_back(r);
                        }},
                        nullptr, {.pollIntervalMs = 250, .idleAfterStopMs = 3000, .castTimeoutMs = 3000});
    session.Cast({.record = record,
                  .item = {.address = playlist, .title = Gbk("测试片"), .episode = "1"},
                  .localNetworkAllowed = true});
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard lock(mutex);
      return !results.empty();
    }, 30000)) << rygel.Log();
    ASSERT_TRUE(results[0].ok) << AnsiToUtf8(results[0].message) << "\n" << rygel.Log();
    EXPECT_EQ(results[0].message, Gbk("测试片投屏完成"));
    // It was given the playlist first (it asked the origin about it) and plays the relay's
    // address now, not the origin's.
    EXPECT_TRUE(Asked(origin, "HEAD", std::string(row.folder) + "/index.m3u8"));
    const std::string playing = PlayingAddress(record);
    EXPECT_NE(playing, playlist);
    EXPECT_EQ(playing.rfind(std::string("http://") + kRendererAddress + ":", 0), 0u) << playing;

    auto status = [&] { return session.Status(); };
    auto until = [&](const std::function<bool(const CastStatus&)>& holds, int limitMs) {
      return WaitFor([&] { return holds(status()); }, limitMs);
    };
    ASSERT_TRUE(until([](const CastStatus& s) { return s.state == CastState::Playing && s.positionS >= 1; }, 10000))
        << rygel.Log();
    EXPECT_TRUE(status().relayed);
    EXPECT_EQ(status().relayNote, "");
    // The length shown is the playlist's, whatever Rygel makes of the stream's.
    double length = 0;
    for (double d : Fixtures().durations) length += d;
    EXPECT_NEAR(status().durationS, length, 1);
    // From the first second to the fourth takes nearly two seconds at least (the status lags by
    // up to a poll): it plays, it does not race through the stream as a renderer with a fake
    // sink would.
    const auto from = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([](const CastStatus& s) { return s.state == CastState::Playing && s.positionS >= 4; }, 8000))
        << "the position stands still\n" << rygel.Log();
    EXPECT_GE(SecondsSince(from), 1.5) << "faster than real time";

    session.Stop();
    EXPECT_TRUE(until([](const CastStatus& s) { return s.state == CastState::Stopped; }, 10000)) << rygel.Log();
  }
}

}  // namespace
}  // namespace mm::test
