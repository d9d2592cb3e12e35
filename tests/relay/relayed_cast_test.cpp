// Casts through the real cast session to a stand-in renderer, with the relay between it and a
// local origin: which addresses go to the renderer as they are and which through the relay,
// that the relay ends with the cast, and that a seek on a relayed playlist hands the renderer
// a stream starting at the segment holding the time.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "cast/cast_session.h"
#include "http/inet_request.h"
#include "relay/hls_fixtures.h"
#include "relay/relay_status.h"
#include "support/stand_in_renderer.h"
#include "support/temporary_directory.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm::test {
namespace {

CastTimings Fast() {
  return {.confirmIntervalMs = 50, .neverPlayedMs = 400, .transitioningLimitMs = 800, .pollIntervalMs = 100,
          .idleAfterStopMs = 500, .pollTimeoutMs = 500, .castTimeoutMs = 3000};
}

std::vector<std::string> Names(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(std::to_string(i) + ".ts");
  return names;
}

// What a GET of a relay address answers, for the test standing where the renderer is.
struct Fetched {
  int status = 0;  // 0: no answer (nothing listens)
  std::string body;
};
Fetched Get(const std::string& url) {
  Fetched fetched;
  fetched.body = InetRequest({.url = url, .status = &fetched.status, .totalTimeoutMs = 10000});
  return fetched;
}

class RelayedCastTest : public ::testing::Test {
 public:  // the table rows below reach in
  void SetUp() override {
    ASSERT_TRUE(Fixtures().ok) << Fixtures().error;
    const HlsFixtures& fx = Fixtures();
    for (std::size_t i = 0; i < fx.high.size(); ++i) origin_.Put("/vod/" + std::to_string(i) + ".ts", fx.high[i], "video/mp2t");
    origin_.Put("/vod/index.m3u8", MediaPlaylistText(Names(fx.high.size()), fx.durations, "", true),
                "application/vnd.apple.mpegurl");
    origin_.Put("/sample/index.m3u8",
                MediaPlaylistText(Names(fx.high.size()), fx.durations,
                                  "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"key.bin\"\n", true),
                "application/vnd.apple.mpegurl");
    origin_.Put("/film.mp4", fx.Joined(fx.fragments), "video/mp4");
  }

  void Cast(StandInBehaviour behaviour, const std::string& address) {
    session_.reset();
    tv_ = std::make_unique<StandInRenderer>(behaviour, "TV");
    session_ = std::make_unique<CastSession>(CastSessionEvents{.castEnded = [this](const CastJob&, const CastResult& r) {
      std::lock_guard lock(mutex_);
      results_.push_back(r);
    }}, nullptr, Fast());
    session_->Cast({.record = tv_->Record(),
                    .item = {.address = address, .title = Gbk("片"), .episode = "1"},
                    .localNetworkAllowed = true});
  }
  CastResult Result(std::size_t which = 0) {
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard lock(mutex_);
      return results_.size() > which;
    }, 15000));
    std::lock_guard lock(mutex_);
    return results_.size() > which ? results_[which] : CastResult{};
  }
  bool WaitForStatus(const std::function<bool(const CastStatus&)>& holds) {
    return WaitFor([&] { return holds(session_->Status()); }, 8000);
  }

  Origin origin_;
  std::unique_ptr<StandInRenderer> tv_;
  std::unique_ptr<CastSession> session_;
  std::mutex mutex_;
  std::vector<CastResult> results_;
};

// Where each address goes: the renderer is given the origin's address, the relay's, or first
// the one and then the other.
TEST_F(RelayedCastTest, TheAddressGoesDirectlyOrThroughTheRelayAsTheRendererNeeds) {
  struct Row {
    const char* name;
    StandInBehaviour tv;
    std::string path;
    // For each address the renderer was given: the relay's? (A refused address is offered once
    // more with metadata before the cast gives up on it.)
    std::vector<bool> relayedUris;
  };
  const std::string origin = origin_.Url("/");
  const std::vector<Row> rows = {
      {"HLS to a strict TV: relayed at once", {.strict = true}, "/vod/index.m3u8", {true}},
      {"a type the TV lists: directly", {.strict = true}, "/film.mp4", {false}},
      {"HLS to a TV that says nothing and refuses it (716): relayed once",
       {.refusedPrefix = origin, .refusalCode = 716}, "/vod/index.m3u8", {false, false, true}},
      {"HLS to a TV that lists HLS but refuses it with 714: directly only",
       {.sink = "http-get:*:application/x-mpegURL:*", .refusedPrefix = origin, .refusalCode = 714},
       "/vod/index.m3u8", {false, false}},
      {"a file a TV takes and never plays: relayed once", {.neverPlaysPrefix = origin}, "/film.mp4", {false, true}},
      {"a file a TV says PLAYING for a moment and drops (Kodi, where the origin fails it): relayed once",
       {.missingPrefix = origin}, "/film.mp4", {false, true}},
      {"HLS to a TV that lists HLS and never answers that address (as Rygel does): relayed once",
       {.sink = "http-get:*:video/x-mpegurl:*,http-get:*:video/mpeg:*", .hangsOnPrefix = origin}, "/vod/index.m3u8",
       {false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    results_.clear();
    Cast(row.tv, origin_.Url(row.path));
    const CastResult result = Result();
    const bool relayedLast = row.relayedUris.back();
    const bool playable = relayedLast || row.tv.refusedPrefix.empty();
    EXPECT_EQ(result.ok, playable) << result.message;
    const std::vector<std::string> uris = tv_->Uris();
    ASSERT_EQ(uris.size(), row.relayedUris.size()) << AnsiToUtf8(result.message);
    for (std::size_t i = 0; i < uris.size(); ++i) EXPECT_EQ(uris[i] != origin_.Url(row.path), row.relayedUris[i]) << uris[i];
    if (!playable) continue;
    EXPECT_TRUE(WaitForStatus([&](const CastStatus& s) { return s.state == CastState::Playing; }));
    EXPECT_EQ(session_->Status().relayed, relayedLast);
    if (relayedLast) {
      // The relay serves the renderer (this test stands where it is) what the origin has.
      const Fetched stream = Get(uris.back());
      EXPECT_EQ(stream.status, 200);
      const HlsFixtures& fx = Fixtures();
      EXPECT_EQ(stream.body, row.path == "/film.mp4" ? fx.Joined(fx.fragments) : fx.Joined(fx.high));
    }
    session_->Shutdown();
  }
}

// The renderer is not handed the next episode ahead after a relayed one: it could not play that
// address either. It goes through routing anew when this one ends.
TEST_F(RelayedCastTest, NothingIsQueuedBehindARelayedItem) {
  tv_ = std::make_unique<StandInRenderer>(StandInBehaviour{.strict = true}, "TV");
  session_ = std::make_unique<CastSession>(CastSessionEvents{}, nullptr, Fast());
  session_->Cast({.record = tv_->Record(),
                  .item = {.address = origin_.Url("/vod/index.m3u8"), .title = "a", .episode = "1"},
                  .next = CastItem{.address = origin_.Url("/vod/index.m3u8?2"), .title = "a", .episode = "2"},
                  .localNetworkAllowed = true});
  ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.relayed && s.state == CastState::Playing; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // five polls within the last 30 s
  EXPECT_EQ(tv_->NextUri(), "");
}

TEST_F(RelayedCastTest, SampleAesIsNotRelayedAndTheUserIsToldWhy) {
  Cast({.strict = true}, origin_.Url("/sample/index.m3u8"));
  const CastResult result = Result();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, relay::StatusText(relay::RelayFailure::UnsupportedEncryption));
  EXPECT_TRUE(tv_->Uris().empty()) << "the renderer is given nothing";
}

// A stream the relay has to cut short says why in the status: the renderer stopping is not
// the renderer's fault.
TEST_F(RelayedCastTest, AStreamCutShortTellsWhyInTheStatus) {
  const HlsFixtures& fx = Fixtures();
  std::vector<std::string> names = Names(fx.high.size());
  names[1] = "gone.ts";  // the origin has no such segment
  for (std::size_t i = 0; i < fx.high.size(); ++i) {
    if (i != 1) origin_.Put("/gap/" + names[i], fx.high[i], "video/mp2t");
  }
  origin_.Put("/gap/index.m3u8", MediaPlaylistText(names, fx.durations, "", true), "application/vnd.apple.mpegurl");
  Cast({.strict = true}, origin_.Url("/gap/index.m3u8"));
  ASSERT_TRUE(Result().ok);
  ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.relayed && s.state == CastState::Playing; }));
  EXPECT_EQ(session_->Status().relayNote, "");
  Get(tv_->Uris().back());  // the renderer reads until the relay cuts the stream
  EXPECT_TRUE(WaitForStatus([](const CastStatus& s) {
    return s.relayNote == relay::StatusText(relay::RelayFailure::SegmentUnreachable);
  }));
  // A seek past the gap starts a stream that plays: the reason goes with the stream it ended.
  ASSERT_GE(fx.high.size(), 3u);
  session_->Seek(static_cast<int>(std::ceil(fx.durations[0] + fx.durations[1])));
  ASSERT_TRUE(WaitFor([&] { return tv_->Uris().size() == 2; }, 5000));
  const Fetched rest = Get(tv_->Uris().back());
  EXPECT_EQ(rest.status, 200);
  EXPECT_TRUE(rest.body == fx.Joined({fx.high.begin() + 2, fx.high.end()})) << "the stream starts after the gap";
  EXPECT_TRUE(WaitForStatus([](const CastStatus& s) { return s.relayNote.empty(); }));
}

// The relay serves only while its cast lasts.
TEST_F(RelayedCastTest, TheRelayStopsWithTheCast) {
  struct Row {
    const char* name;
    std::function<void(RelayedCastTest&)> end;
  };
  const std::vector<Row> rows = {
      {"停止", [](RelayedCastTest& t) { t.session_->Stop(); }},
      {"another cast", [](RelayedCastTest& t) {
         t.session_->Cast({.record = t.tv_->Record(),
                           .item = {.address = t.origin_.Url("/film.mp4"), .title = "b"},
                           .localNetworkAllowed = true});
         t.Result(1);
       }},
      {"the program closing", [](RelayedCastTest& t) { t.session_->Shutdown(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    results_.clear();
    Cast({.strict = true}, origin_.Url("/vod/index.m3u8"));
    ASSERT_TRUE(Result().ok);
    const std::string relayed = tv_->Uris().back();
    ASSERT_EQ(Get(relayed).status, 200);
    row.end(*this);
    EXPECT_TRUE(WaitFor([&] { return Get(relayed).status != 200; }, 5000)) << "still served";
    session_->Shutdown();
  }
}

// A seek on a relayed playlist: the renderer is given a new relay address whose stream starts
// at the segment holding the time, and the status counts on the playlist's timeline.
TEST_F(RelayedCastTest, ASeekFromTheBarLandsInTheSegmentHoldingTheTime) {
  const HlsFixtures& fx = Fixtures();
  ASSERT_GE(fx.high.size(), 3u);
  Cast({.strict = true}, origin_.Url("/vod/index.m3u8"));
  ASSERT_TRUE(Result().ok);
  ASSERT_TRUE(WaitForStatus([](const CastStatus& s) { return s.canSeek && s.state == CastState::Playing; }));
  // A whole second inside a segment past the first: the seek target, and that segment.
  std::size_t segment = 0;
  double segmentStart = 0;
  int target = -1;
  for (std::size_t i = 0; i < fx.high.size() && target < 0; ++i) {
    const int whole = static_cast<int>(std::ceil(segmentStart));
    if (i >= 1 && whole < segmentStart + fx.durations[i]) {
      segment = i;
      target = whole;
    } else {
      segmentStart += fx.durations[i];
    }
  }
  ASSERT_GE(target, 1);
  session_->Seek(target);
  ASSERT_TRUE(WaitFor([&] { return tv_->Uris().size() == 2; }, 5000));
  const std::string from = tv_->Uris().back();
  EXPECT_NE(from, tv_->Uris().front());
  const Fetched stream = Get(from);
  EXPECT_EQ(stream.status, 200);
  const std::vector<std::string> rest(fx.high.begin() + static_cast<std::ptrdiff_t>(segment), fx.high.end());
  EXPECT_EQ(stream.body, fx.Joined(rest)) << "the stream starts at segment " << segment;
  EXPECT_TRUE(WaitForStatus([&](const CastStatus& s) { return s.positionS >= static_cast<int>(segmentStart); }));
  EXPECT_EQ(session_->Status().relayed, true);
  EXPECT_LT(session_->Status().positionS, static_cast<int>(segmentStart) + 5);
}

// A renderer given the stream from a later segment goes on telling its place in the old stream
// for a moment; the bar does not add that to where the new stream starts.
TEST_F(RelayedCastTest, ASeekDoesNotTakeTheOldStreamsPositionForTheNewOnes) {
  const HlsFixtures& fx = Fixtures();
  ASSERT_GE(fx.high.size(), 2u);
  Cast({.strict = true, .stalePositionMs = 1500}, origin_.Url("/vod/index.m3u8"));
  ASSERT_TRUE(Result().ok);
  // Long enough in the first stream that its position would show.
  ASSERT_TRUE(WaitFor([&] { return session_->Status().positionS >= 3; }, 8000));
  const int target = static_cast<int>(std::ceil(fx.durations[0]));
  const auto seekAt = std::chrono::steady_clock::now();
  session_->Seek(target);
  ASSERT_TRUE(WaitFor([&] { return tv_->Uris().size() == 2; }, 5000));
  // The new stream can be no further than the time since the seek (and a second of rounding)
  // past where it starts, however late this thread looks.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1800);
       std::chrono::steady_clock::now() < until;) {
    const int shown = session_->Status().positionS;
    const double sinceS = std::chrono::duration<double>(std::chrono::steady_clock::now() - seekAt).count();
    ASSERT_LE(shown, target + 1 + static_cast<int>(std::ceil(sinceS)))
        << "the old stream's position added to the new stream's start";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A renderer that shows STOPPED for a moment while it restarts on the stream of a seek: after a
// seek back from near the end, that is not the end of the episode (which would cast the next).
TEST_F(RelayedCastTest, AStopGlimpsedAfterASeekBackIsNotTheEnd) {
  const HlsFixtures& fx = Fixtures();
  ASSERT_GE(fx.high.size(), 2u);
  double length = 0;
  for (double d : fx.durations) length += d;
  CastTimings timings = Fast();
  timings.nextWithinEndS = 2;
  timings.idleAfterStopMs = 2000;
  tv_ = std::make_unique<StandInRenderer>(StandInBehaviour{.speed = 4, .strict = true, .stoppedAfterNewUriMs = 400}, "TV");
  std::atomic<int> finished{0};
  session_ = std::make_unique<CastSession>(CastSessionEvents{.finished = [&](const CastItem&) { ++finished; }}, nullptr,
                                           timings);
  session_->Cast({.record = tv_->Record(),
                  .item = {.address = origin_.Url("/vod/index.m3u8"), .title = "a", .episode = "1"},
                  .localNetworkAllowed = true});
  const int nearTheEnd = static_cast<int>(length) - 1;
  ASSERT_TRUE(WaitFor([&] { return session_->Status().positionS >= nearTheEnd; }, 8000));
  session_->Seek(1);
  ASSERT_TRUE(WaitFor([&] { return tv_->Uris().size() == 2; }, 5000));
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
       std::chrono::steady_clock::now() < until;) {
    ASSERT_NE(session_->Status().state, CastState::Ended);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(finished.load(), 0) << "the next episode would follow";
}

}  // namespace
}  // namespace mm::test
