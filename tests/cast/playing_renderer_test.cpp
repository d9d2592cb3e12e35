// A cast session against a renderer that really plays: gmediarender with its GStreamer
// showing the video in an X window (an Xvfb), found by discovery on an adapter of the test's
// namespace (tests/cast/playing_renderer.sh makes both). The film is made for the test with
// ffmpeg (video only, VP8 in WebM, which Debian's GStreamer decodes without extra plugins) and
// served from a local server that answers byte ranges, as a seekable HTTP source needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cast/cast_session.h"
#include "peers/gmediarender_renderer.h"
#include "peers/search_finds_renderer.h"
#include "support/recording_server.h"
#include "support/ssdp_peer.h"
#include "support/temporary_directory.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm::test {
namespace {

constexpr int kFilmSeconds = 60;

// A film of kFilmSeconds: a test picture with a running counter, 160 x 120 at 10 frames a second.
bool MakeFilm(const std::filesystem::path& file) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t " +
                              std::to_string(kFilmSeconds) + " -c:v libvpx -b:v 100k -g 10 -an '" + file.string() + "'";
  return std::system(command.c_str()) == 0 && std::filesystem::file_size(file) > 0;
}

// 200 with the whole file, or 206 with the range asked for ("bytes=FROM-" or "bytes=FROM-TO").
CannedResponse ServeRange(const std::string& film, const RecordedRequest& request) {
  CannedResponse answer{.headers = {{"Content-Type", "video/webm"}, {"Accept-Ranges", "bytes"}}, .body = film};
  const std::string range = request.Header("Range");
  if (range.rfind("bytes=", 0) != 0) return answer;
  const std::size_t dash = range.find('-');
  const std::size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
  std::size_t to = film.size() - 1;
  if (dash != std::string::npos && dash + 1 < range.size()) to = std::min<std::size_t>(to, std::strtoull(range.c_str() + dash + 1, nullptr, 10));
  if (from > to) return CannedResponse{.status = 416, .reason = "Range Not Satisfiable"};
  answer.status = 206;
  answer.reason = "Partial Content";
  answer.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                                 std::to_string(film.size())});
  answer.body = film.substr(from, to - from + 1);
  return answer;
}

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(PlayingRendererTest, ASessionPlaysPausesSeeksSetsTheVolumeAndStops) {
  if (!GmediarenderRenderer::Installed() || !Installed("ffmpeg")) GTEST_SKIP() << "gmediarender or ffmpeg missing";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/cast/playing_renderer.sh";
  TemporaryDirectory folder;
  const auto file = folder.Path() / "film.webm";
  ASSERT_TRUE(MakeFilm(file));
  std::ifstream in(file, std::ios::binary);
  const std::string film((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RecordingServer media;
  media.Route("/film.webm", [&film](const RecordedRequest& request) { return ServeRange(film, request); });

  // On before the program, as a TV is: its start-up announcements are over before we search.
  SsdpPeer listener(1900, "", "");
  listener.SetAnswering(false);
  GmediarenderRenderer box("bw1", "书房盒子", "uuid:4d696e69-0000-0000-0000-000000000002",
                           GmediarenderRenderer::WindowSinks());
  ASSERT_TRUE(box.Started());
  KeyValueTable record;
  ASSERT_TRUE(SearchFindsTheRenderer(listener, [&] { return box.Log(); }, record));

  std::mutex mutex;
  std::vector<CastResult> results;
  CastSession session({.castEnded = [&](const CastJob&, const CastResult& r) {
                        std::lock_guard lock(mutex);
                        results.push_back(r);
                      }},
                      nullptr, {.pollIntervalMs = 250, .idleAfterStopMs = 3000});
  session.Cast({.record = record,
                .item = {.address = media.Url("/film.webm"), .title = Gbk("测试片"), .episode = "1"},
                .localNetworkAllowed = true});
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return !results.empty();
  }, 30000)) << box.Log();
  ASSERT_TRUE(results[0].ok) << results[0].message << "\n" << box.Log();
  auto status = [&] { return session.Status(); };
  auto until = [&](const std::function<bool(const CastStatus&)>& holds, int limitMs = 10000) {
    return WaitFor([&] { return holds(status()); }, limitMs);
  };

  // PLAYING, with the position advancing in real time.
  ASSERT_TRUE(until([](const CastStatus& s) { return s.state == CastState::Playing && s.positionS >= 2; })) << box.Log();
  EXPECT_NEAR(status().durationS, kFilmSeconds, 1);
  const int early = status().positionS;
  ASSERT_TRUE(until([&](const CastStatus& s) { return s.positionS >= early + 2; }, 5000)) << "the position stands still";
  EXPECT_TRUE(status().canSeek);

  session.PlayPause();
  ASSERT_TRUE(until([](const CastStatus& s) { return s.state == CastState::Paused; })) << box.Log();
  const int paused = status().positionS;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_LE(status().positionS, paused + 1) << "it went on while paused";

  session.PlayPause();
  ASSERT_TRUE(until([&](const CastStatus& s) { return s.state == CastState::Playing && s.positionS >= paused + 2; }))
      << box.Log();

  session.Seek(40);
  ASSERT_TRUE(until([](const CastStatus& s) { return s.positionS >= 40 && s.positionS < 50; })) << box.Log();
  EXPECT_TRUE(until([](const CastStatus& s) { return s.state == CastState::Playing && s.positionS >= 41; }));

  ASSERT_TRUE(status().hasVolume) << "gmediarender has RenderingControl";
  session.SetVolume(25);
  ASSERT_TRUE(until([](const CastStatus& s) { return s.volume == 25; }));
  RendererEndpoints endpoints;
  ASSERT_TRUE(ReadRendererEndpoints(record, endpoints));
  RendererControl control(endpoints, {});
  int volume = -1;
  EXPECT_TRUE(control.GetVolume(volume).ok);
  EXPECT_EQ(volume, 25);

  session.Stop();
  ASSERT_TRUE(until([](const CastStatus& s) { return s.state == CastState::Stopped; })) << box.Log();
  TransportState state = TransportState::Unknown;
  EXPECT_TRUE(control.GetTransportInfo(state).ok);
  EXPECT_EQ(state, TransportState::Stopped);
  EXPECT_TRUE(until([](const CastStatus& s) { return !s.active; })) << "polling ends after the stop";
}

}  // namespace
}  // namespace mm::test
