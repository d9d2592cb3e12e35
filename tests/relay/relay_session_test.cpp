// The relay end to end: a local origin serving fixtures made by ffmpeg and openssl, the relay,
// and a strict TV stand-in reading what the relay serves.

#include "relay/relay_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hls/key_store.h"
#include "relay/hls_fixtures.h"
#include "relay/tv_stand_in.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm::relay {
namespace {

using test::Fixtures;
using test::HlsFixtures;
using test::MediaPlaylistText;
using test::Origin;
using test::TvOptions;
using test::TvWatch;
using test::WatchOnTv;

// Builds count names from a pattern by replacing its first '#' with the index: "seg#.ts" with
// count 3 gives seg0.ts, seg1.ts, seg2.ts. The pattern must hold a '#', because replace at npos
// throws std::out_of_range.
std::vector<std::string> Names(const std::string& pattern, std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = pattern;
    name.replace(name.find('#'), 1, std::to_string(i));
    names.push_back(name);
  }
  return names;
}

// Copies the elements [from, to) of all. The end is clamped to all.size() but the start is not, so
// from must not exceed the clamped end. For example, Slice(high, 2, high.size()) is every segment
// after the first two.
std::vector<std::string> Slice(const std::vector<std::string>& all, std::size_t from, std::size_t to) {
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(std::min(to, all.size()))};
}

// Each test gets its own origin_ and session_. SetUp stops a test before it runs if the
// ffmpeg/openssl fixtures could not be built, and reports their error.
class RelaySessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Fixtures().ok) << Fixtures().error;
  }

  const HlsFixtures& f() const { return Fixtures(); }

  // The high and the low variant under /high and /low, and a master naming both (the high
  // one second, so that taking the first variant shows).
  static void PutVariants(Origin& origin) {
    // Segment files are named 0.ts, 1.ts, … in each variant folder. The variant playlists name
    // them relatively, so the relay has to resolve each name against its own variant's address,
    // not the master's.
    const auto& fx = Fixtures();
    for (std::size_t i = 0; i < fx.high.size(); ++i) {
      origin.Put("/vod/high/" + std::to_string(i) + ".ts", fx.high[i], "video/mp2t");
      origin.Put("/vod/low/" + std::to_string(i) + ".ts", fx.low[i], "video/mp2t");
    }
    origin.Put("/vod/high/index.m3u8", MediaPlaylistText(Names("#.ts", fx.high.size()), fx.durations, "", true));
    origin.Put("/vod/low/index.m3u8", MediaPlaylistText(Names("#.ts", fx.low.size()), fx.durations, "", true));
    origin.Put("/vod/master.m3u8",
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=160x120\nlow/index.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240\nhigh/index.m3u8\n",
                "application/vnd.apple.mpegurl");
  }

  // The same variants, put on this fixture's own origin.
  void PutVariants() { PutVariants(origin_); }

  // A film far larger than the socket buffers between relay and TV (some MiB each way on
  // loopback), so that the relay is still in the middle of it while a TV pauses. Its size.
  std::size_t PutBigFilm() {
    // 40 segments of 5000 units each. The returned size assumes every synthetic segment is 5000 ×
    // 188 bytes, so 40 × 940000 = 37600000 bytes. The playlist is given no durations ({}).
    const int count = 40;
    for (int i = 0; i < count; ++i) origin_.Put("/big/" + std::to_string(i) + ".ts", test::SyntheticSegment(5000, i));
    origin_.Put("/big/index.m3u8", MediaPlaylistText(Names("#.ts", count), {}, "", true));
    return std::size_t{count} * 5000 * 188;
  }

  // Starts the fixture's session with local-network addresses allowed. limits defaults to
  // SourceLimits{}, and renderer can be changed so that the requests of this test come from a
  // stranger.
  RelayFailure Start(const std::string& url, SourceLimits limits = {}, std::string renderer = "127.0.0.1") {
    RelayRequest request;
    request.originUrl = url;
    request.rendererAddress = renderer;
    request.localAddress = "127.0.0.1";
    request.limits = limits;
    request.localNetworkAllowed = true;  // the origin stands in for a catalogue site on loopback
    return session_.Start(request);
  }

  Origin origin_;
  RelaySession session_;
};

// One kind of source. put writes its files and returns the start path, and expected is the exact
// byte stream the TV must read. transportStream picks the Content-Type the TV checks: video/mpeg
// when true, video/mp4 when false.
struct KindCase {
  const char* name;
  std::function<std::string(Origin&, const HlsFixtures&)> put;  // puts the files, returns the start path
  std::function<std::string(const HlsFixtures&)> expected;
  bool transportStream;
};

// Each case below builds its own Origin and RelaySession, so request counts such as Gets and any
// session state never carry from one case into the next.
TEST_F(RelaySessionTest, EachKindArrivesByteForByte) {
  const KindCase cases[] = {
      {"master_of_two_bandwidths_gives_the_high_variant",
       [](Origin& o, const HlsFixtures&) {
         PutVariants(o);
         return std::string("/vod/master.m3u8");
       },
       [](const HlsFixtures& fx) { return fx.Joined(fx.high); }, true},
      {"aes128_without_iv_attribute",
       [](Origin& o, const HlsFixtures& fx) {
         for (std::size_t i = 0; i < fx.encrypted.size(); ++i) o.Put("/aes/seg" + std::to_string(i) + ".ts", fx.encrypted[i]);
         o.Put("/keys/k.bin", fx.key);
         o.Put("/aes/index.m3u8", MediaPlaylistText(Names("seg#.ts", fx.encrypted.size()), fx.durations,
                                                    "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k.bin\"\n", true));
         return std::string("/aes/index.m3u8");
       },
       [](const HlsFixtures& fx) { return fx.Joined(fx.high); }, true},
      {"segments_behind_a_png_header",
       [](Origin& o, const HlsFixtures& fx) {
         for (std::size_t i = 0; i < fx.high.size(); ++i) o.Put("/png/" + std::to_string(i) + ".png", fx.png + fx.high[i], "image/png");
         o.Put("/png/index.m3u8", MediaPlaylistText(Names("#.png", fx.high.size()), fx.durations, "", true));
         return std::string("/png/index.m3u8");
       },
       [](const HlsFixtures& fx) { return fx.Joined(fx.high); }, true},
      {"fmp4_init_section_then_fragments",
       [](Origin& o, const HlsFixtures& fx) {
         o.Put("/fmp4/init.mp4", fx.init);
         for (std::size_t i = 0; i < fx.fragments.size(); ++i) o.Put("/fmp4/" + std::to_string(i) + ".m4s", fx.fragments[i]);
         o.Put("/fmp4/index.m3u8", MediaPlaylistText(Names("#.m4s", fx.fragments.size()), fx.durations,
                                                     "#EXT-X-MAP:URI=\"init.mp4\"\n", true));
         return std::string("/fmp4/index.m3u8");
       },
       [](const HlsFixtures& fx) { return fx.init + fx.Joined(fx.fragments); }, false},
      {"byte_ranges_of_one_file",
       [](Origin& o, const HlsFixtures& fx) {
         o.Put("/ranges/all.ts", fx.Joined(fx.high));
         std::string text = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:1\n";
         for (std::size_t i = 0; i < fx.high.size(); ++i) {
           // The first names its offset, the rest follow on.
           text += "#EXTINF:1.0,\n#EXT-X-BYTERANGE:" + std::to_string(fx.high[i].size()) + (i == 0 ? "@0" : "") + "\nall.ts\n";
         }
         o.Put("/ranges/index.m3u8", text + "#EXT-X-ENDLIST\n");
         return std::string("/ranges/index.m3u8");
       },
       [](const HlsFixtures& fx) { return fx.Joined(fx.high); }, true},
      {"discontinuity_passed_through",
       [](Origin& o, const HlsFixtures& fx) {
         o.Put("/disc/a.ts", fx.low[0]);
         o.Put("/disc/b.ts", fx.high[1]);
         o.Put("/disc/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:1,\nb.ts\n#EXT-X-ENDLIST\n");
         return std::string("/disc/index.m3u8");
       },
       [](const HlsFixtures& fx) { return fx.low[0] + fx.high[1]; }, true},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    Origin origin;
    std::string path = c.put(origin, f());
    RelaySession session;
    // Positional fields in the same order as Start fills them: origin URL, renderer, local
    // address, two empty optional fields, default limits, and localNetworkAllowed = true.
    RelayRequest request{origin.Url(path), "127.0.0.1", "127.0.0.1", "", std::nullopt, {}, true};
    ASSERT_EQ(session.Start(request), RelayFailure::None);
    RelayOffer offer = session.Offer();
    // The offer must point at the relay on the local address given in the request, not at the
    // origin.
    EXPECT_EQ(offer.url.rfind("http://127.0.0.1:", 0), 0u) << offer.url;
    TvOptions options;
    options.transportStream = c.transportStream;
    TvWatch tv = WatchOnTv(offer.url, options);
    EXPECT_FALSE(tv.refusedType);
    EXPECT_EQ(tv.headStatus, 200);
    EXPECT_EQ(tv.status, 200);
    EXPECT_EQ(tv.Header("Content-Type"), c.transportStream ? "video/mpeg" : "video/mp4");
    EXPECT_EQ(tv.Header("Content-Type", true), tv.Header("Content-Type"));
    EXPECT_EQ(tv.Header("transferMode.dlna.org"), "Streaming");
    EXPECT_EQ(tv.Header("contentFeatures.dlna.org"),
              "DLNA.ORG_OP=10;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000");
    // protocolInfo must be built from exactly the headers the TV was served, so the offer and the
    // stream cannot disagree about type or DLNA flags.
    EXPECT_EQ(offer.protocolInfo, "http-get:*:" + tv.Header("Content-Type") + ":" + tv.Header("contentFeatures.dlna.org"));
    EXPECT_FALSE(tv.syncLost);
    std::string expected = c.expected(f());
    // The size is compared first so that a mismatch gives a readable number. The whole-body check
    // uses EXPECT_TRUE so that gtest does not print megabytes of media.
    EXPECT_EQ(tv.body.size(), expected.size());
    EXPECT_TRUE(tv.body == expected);
    EXPECT_EQ(session.Status(), "");
    // Of a master, only the chosen variant is read.
    EXPECT_EQ(origin.Gets("/vod/low/index.m3u8"), 0);
  }
}

// Two streams from one session: the whole film, then a fresh address starting at 2.5 s. The key's
// address is the same both times, so the origin must see only one GET of it.
TEST_F(RelaySessionTest, KeyIsFetchedOncePerAddressAcrossStreams) {
  const auto& fx = f();
  for (std::size_t i = 0; i < fx.encrypted.size(); ++i) origin_.Put("/aes/seg" + std::to_string(i) + ".ts", fx.encrypted[i]);
  origin_.Put("/aes/k.bin", fx.key);
  origin_.Put("/aes/index.m3u8", MediaPlaylistText(Names("seg#.ts", fx.encrypted.size()), fx.durations,
                                                   "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n", true));
  ASSERT_EQ(Start(origin_.Url("/aes/index.m3u8")), RelayFailure::None);
  std::string url = session_.Offer().url;
  TvWatch first = WatchOnTv(url);
  TvWatch again = WatchOnTv(session_.UrlFrom(2.5));
  EXPECT_TRUE(first.body == fx.Joined(fx.high));
  // With the fixture durations, 2.5 s falls in the third segment (index 2), so the second stream
  // starts there.
  EXPECT_TRUE(again.body == fx.Joined(Slice(fx.high, 2, fx.high.size())));
  EXPECT_EQ(origin_.Gets("/aes/k.bin"), 1);
}

// A live playlist that grows by one segment on each load. Load k shows min(2 + k, size) segments
// and adds ENDLIST only once all are shown. With 6 segments, loads 0 to 4 show 2 to 6, and the
// fifth load ends the stream.
TEST_F(RelaySessionTest, LivePlaylistThatGrowsWhilePlaying) {
  const auto& fx = f();
  for (std::size_t i = 0; i < fx.high.size(); ++i) origin_.Put("/live/" + std::to_string(i) + ".ts", fx.high[i]);
  std::atomic<int> loads{0};
  origin_.server.Route("/live/index.m3u8", [&](const test::RecordedRequest&) {
    // loads++ is atomic because the route runs on the server's thread while the test reads loads
    // afterwards.
    std::size_t shown = std::min<std::size_t>(2 + static_cast<std::size_t>(loads++), fx.high.size());
    test::CannedResponse answer;
    answer.body = MediaPlaylistText(Names("#.ts", shown), fx.durations, "", shown == fx.high.size());
    return answer;
  });
  SourceLimits limits;
  limits.maxReloadSeconds = 0.1;  // a quick "target duration" for the test
  ASSERT_EQ(Start(origin_.Url("/live/index.m3u8"), limits), RelayFailure::None);
  EXPECT_TRUE(session_.Offer().live);
  TvWatch tv = WatchOnTv(session_.Offer().url);
  // OP=00 offers no seeking at all, which is what a live source gets. A VOD offer ends in OP=10
  // and a file in OP=01.
  EXPECT_EQ(tv.Header("contentFeatures.dlna.org").substr(0, 14), "DLNA.ORG_OP=00");
  EXPECT_EQ(tv.Header("realTimeInfo.dlna.org"), "DLNA.ORG_TLAG=*");
  EXPECT_FALSE(tv.syncLost);
  EXPECT_TRUE(tv.body == fx.Joined(fx.high)) << tv.body.size();
  // At least size − 1 loads are needed before the playlist shows every segment, e.g. 5 loads for 6
  // segments.
  EXPECT_GE(loads.load(), static_cast<int>(fx.high.size()) - 1);
  EXPECT_EQ(session_.Status(), "");
}

// The playlist is good twice and then answers 503 forever, without ENDLIST. The stream must still
// deliver both segments it knew and then give up with LiveReloadFailed rather than retry without
// end.
TEST_F(RelaySessionTest, LiveStreamEndsAfterThreeFailedReloads) {
  const auto& fx = f();
  for (std::size_t i = 0; i < 2; ++i) origin_.Put("/live/" + std::to_string(i) + ".ts", fx.high[i]);
  std::atomic<int> loads{0};
  origin_.server.Route("/live/index.m3u8", [&](const test::RecordedRequest&) {
    test::CannedResponse answer;
    if (loads++ < 2) {  // Start reads it, and the stream once more when the TV comes
      answer.body = MediaPlaylistText(Names("#.ts", 2), fx.durations, "", false);
    } else {
      answer.status = 503;
      answer.reason = "Service Unavailable";
    }
    return answer;
  });
  SourceLimits limits;
  limits.maxReloadSeconds = 0.05;
  ASSERT_EQ(Start(origin_.Url("/live/index.m3u8"), limits), RelayFailure::None);
  TvWatch tv = WatchOnTv(session_.Offer().url);
  EXPECT_TRUE(tv.body == fx.Joined(Slice(fx.high, 0, 2)));
  // Exactly three failed reloads after the two good ones; a fourth attempt would make this 6.
  EXPECT_EQ(loads.load(), 5);  // two good loads, then three failures
  EXPECT_EQ(session_.Status(), StatusText(RelayFailure::LiveReloadFailed));
}

// startOfThird is the sum of the first three durations, i.e. where segment index 3 begins. The
// seek lands 0.4 s inside that segment, and the stream must start at the segment's start, not at
// the exact time asked for.
TEST_F(RelaySessionTest, TimeSeekStartsAtTheSegmentHoldingThatTime) {
  PutVariants();
  ASSERT_EQ(Start(origin_.Url("/vod/master.m3u8")), RelayFailure::None);
  const auto& fx = f();
  double total = 0;
  for (double d : fx.durations) total += d;
  std::size_t index = 3;
  double startOfThird = 0;
  for (std::size_t i = 0; i < index; ++i) startOfThird += fx.durations[i];
  TvOptions seek;
  // std::to_string prints six decimals, so the line reads like "npt=3.400000-" when the segment
  // starts at 3 s.
  seek.requestLines = {"TimeSeekRange.dlna.org: npt=" + std::to_string(startOfThird + 0.4) + "-"};
  TvWatch tv = WatchOnTv(session_.Offer().url, seek);
  EXPECT_EQ(tv.status, 200);
  EXPECT_TRUE(tv.body == fx.Joined(Slice(fx.high, index, fx.high.size())));
  // The answer reports the rounded-down start and the full duration, not the time the TV asked
  // for.
  EXPECT_EQ(tv.Header("TimeSeekRange.dlna.org"), TimeSeekAnswer(startOfThird, total, total));
  // The same through a fresh address, as a renderer without time seek is given.
  EXPECT_DOUBLE_EQ(session_.SegmentStartFor(startOfThird + 0.4), startOfThird);
  TvWatch fresh = WatchOnTv(session_.UrlFrom(startOfThird + 0.4));
  EXPECT_TRUE(fresh.body == tv.body);
  // A byte offset cannot be served on a stream made of segments.
  TvOptions byteSeek;
  byteSeek.requestLines = {"Range: bytes=1000-"};
  byteSeek.skipHead = true;
  // skipHead sends only the GET; a Range in bytes on a segmented stream is refused with 406 rather
  // than served from the wrong place.
  EXPECT_EQ(WatchOnTv(session_.Offer().url, byteSeek).status, 406);
}

// A plain file is passed through with its own type and byte ranges. Its offer uses OP=01 (byte
// seek) and a URL ending in .mp4.
TEST_F(RelaySessionTest, FileOriginIsRelayedWithRangesAndItsOwnType) {
  const auto& fx = f();
  std::string film = fx.init + fx.Joined(fx.fragments);
  origin_.Put("/films/film.mp4", film, "video/mp4");
  ASSERT_EQ(Start(origin_.Url("/films/film.mp4")), RelayFailure::None);
  RelayOffer offer = session_.Offer();
  EXPECT_EQ(offer.kind, OfferKind::File);
  EXPECT_EQ(offer.protocolInfo, "http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000");
  EXPECT_EQ(offer.url.substr(offer.url.size() - 4), ".mp4");

  TvOptions whole;
  whole.transportStream = false;
  TvWatch tv = WatchOnTv(offer.url, whole);
  EXPECT_EQ(tv.headStatus, 200);
  EXPECT_EQ(tv.Header("Content-Length", true), std::to_string(film.size()));
  EXPECT_EQ(tv.Header("Content-Type"), "video/mp4");
  EXPECT_TRUE(tv.body == film);

  TvOptions ranged = whole;
  // The range is inclusive at both ends, so 100-1099 is 1000 bytes, answered with 206 and the full
  // size after the slash.
  ranged.requestLines = {"Range: bytes=100-1099"};
  TvWatch part = WatchOnTv(offer.url, ranged);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.Header("Content-Range"), "bytes 100-1099/" + std::to_string(film.size()));
  EXPECT_EQ(part.Header("Content-Length"), "1000");
  EXPECT_TRUE(part.body == film.substr(100, 1000));
}

TEST_F(RelaySessionTest, OnlyTheRendererIsServedAndOnlyTheCurrentCast) {
  PutVariants();
  // The renderer is 127.0.0.2; this test's requests come from 127.0.0.1.
  ASSERT_EQ(Start(origin_.Url("/vod/master.m3u8"), {}, "127.0.0.2"), RelayFailure::None);
  TvWatch stranger = WatchOnTv(session_.Offer().url);
  EXPECT_EQ(stranger.headStatus, 403);
  EXPECT_EQ(stranger.status, 403);
  EXPECT_TRUE(stranger.body.empty());

  // A second session, serving this test's own address, gives valid URLs whose token can be
  // tampered with.
  RelaySession other;
  RelayRequest request{origin_.Url("/vod/master.m3u8"), "127.0.0.1", "127.0.0.1", "", std::nullopt, {}, true};
  ASSERT_EQ(other.Start(request), RelayFailure::None);
  std::string url = other.Offer().url;
  std::size_t tokenStart = url.find('/', 8);
  // A token of the same 64-character length but wrong gives 404, and so does a valid URL with one
  // extra character.
  std::string wrongToken = url.substr(0, tokenStart + 1) + std::string(64, '0') + "/stream.ts";
  EXPECT_EQ(WatchOnTv(wrongToken).status, 404);
  EXPECT_EQ(WatchOnTv(url + "x").status, 404);
  // The token: at least 128 random bits, different for each cast.
  std::string token = url.substr(tokenStart + 1, url.find('/', tokenStart + 1) - tokenStart - 1);
  // Four bits per character assumes a hex token, so at least 32 characters are needed for 128
  // bits.
  EXPECT_GE(token.size() * 4, 128u);
  EXPECT_NE(session_.Offer().url.substr(session_.Offer().url.find('/', 8)), url.substr(tokenStart));
}

// Four TVs each block inside their first piece callback until released, holding their connections
// open. The big film keeps the relay mid-stream the whole time, so a fifth TV must be turned away
// with 503. Once all four are gone, it must be served.
TEST_F(RelaySessionTest, AtMostFourConnections) {
  PutBigFilm();
  ASSERT_EQ(Start(origin_.Url("/big/index.m3u8")), RelayFailure::None);
  std::mutex mutex;
  std::condition_variable release;
  bool released = false;
  std::vector<std::thread> tvs;
  for (int i = 0; i < 4; ++i) {
    tvs.emplace_back([&] {
      TvOptions options;
      options.skipHead = true;
      options.onPiece = [&](std::size_t) {
        std::unique_lock lock(mutex);
        release.wait(lock, [&] { return released; });
        return false;
      };
      WatchOnTv(session_.Offer().url, options);
    });
  }
  // (Not ASSERT: the TVs must be let go and joined whatever happens.)
  EXPECT_TRUE(test::WaitFor([&] { return session_.OpenConnections() == 4; }, 5000));
  // stopAfter = 1 keeps the fifth TV from reading the whole 37 MB film once it is admitted.
  TvOptions fifth;
  fifth.skipHead = true;
  fifth.stopAfter = 1;
  EXPECT_EQ(WatchOnTv(session_.Offer().url, fifth).status, 503);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  release.notify_all();
  for (std::thread& t : tvs) t.join();
  // Connections are counted down asynchronously after the TVs close, hence the wait before the
  // final request.
  EXPECT_TRUE(test::WaitFor([&] { return session_.OpenConnections() == 0; }, 5000));
  EXPECT_EQ(WatchOnTv(session_.Offer().url, fifth).status, 200);
}

// The TV pauses inside its first piece, so the relay is blocked writing into full socket buffers
// mid-film. Stop must still return, end the stream short of the full size, and close the listening
// socket.
TEST_F(RelaySessionTest, StopEndsTheStreamAndTheServer) {
  const std::size_t size = PutBigFilm();
  ASSERT_EQ(Start(origin_.Url("/big/index.m3u8")), RelayFailure::None);
  std::string url = session_.Offer().url;
  std::mutex mutex;
  std::condition_variable resume;
  bool paused = true, reading = false;
  TvWatch tv;
  std::thread watcher([&] {
    TvOptions options;
    options.onPiece = [&](std::size_t) {
      std::unique_lock lock(mutex);
      reading = true;
      resume.wait(lock, [&] { return !paused; });
      return true;
    };
    tv = WatchOnTv(url, options);
  });
  // reading is set under the mutex only once a piece has actually arrived, so Stop is called on a
  // stream that is really in progress.
  EXPECT_TRUE(test::WaitFor([&] {
    std::lock_guard lock(mutex);
    return reading;
  }, 5000));
  auto stopAt = std::chrono::steady_clock::now();
  session_.Stop();
  double stopSeconds = test::SecondsSince(stopAt);  // a bound against a hang, not a speed check
  EXPECT_LT(stopSeconds, 5.0);
  EXPECT_FALSE(session_.Running());
  {
    std::lock_guard lock(mutex);
    paused = false;
  }
  resume.notify_all();
  watcher.join();
  EXPECT_LT(tv.body.size(), size);
  TvOptions once;
  once.skipHead = true;
  // Status 0 means the TV could not connect at all, not that an HTTP error came back.
  EXPECT_EQ(WatchOnTv(url, once).status, 0);  // nobody listens any more
}

// Classification by an .m3u8 path (in any case, ignoring the query), or by an HLS Content-Type
// from HEAD. An origin that refuses HEAD gets a one-byte ranged GET instead. Any other type, or a
// missing file, falls back to File.
TEST(ClassifyOriginTest, HlsByPathOrByTheOriginsType) {
  Origin origin;
  origin.Put("/a/index.m3u8", "#EXTM3U\n");
  origin.Put("/a/play", "#EXTM3U\n", "application/vnd.apple.mpegurl");
  origin.Put("/a/legacy.php", "#EXTM3U\n", "audio/x-mpegURL");
  origin.Put("/a/film.mp4", "....", "video/mp4");
  // An origin that refuses HEAD: its type comes from a GET of the first byte.
  origin.server.Route("/a/nohead", [](const test::RecordedRequest& request) {
    if (request.method == "HEAD") return test::CannedResponse{405, "Method Not Allowed", {}, ""};
    return test::CannedResponse{206, "Partial Content", {{"Content-Type", "application/x-mpegURL"}}, "#"};
  });
  struct Case {
    const char* path;
    OriginKind kind;
  };
  const Case cases[] = {
      {"/a/index.m3u8", OriginKind::Hls}, {"/a/INDEX.M3U8?sign=1", OriginKind::Hls}, {"/a/play", OriginKind::Hls},
      {"/a/legacy.php", OriginKind::Hls}, {"/a/nohead", OriginKind::Hls},          {"/a/film.mp4", OriginKind::File},
      {"/a/missing", OriginKind::File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ClassifyOrigin(origin.Url(c.path), nullptr, true), c.kind);
  }
  // The path alone decides for .m3u8: no request is made.
  EXPECT_EQ(origin.server.RequestCount(), 7u);
}

// atStart is what Start must return. Only when it is None is the stream watched, and atEnd is then
// the reason the stream reports. maxSegmentBytes defaults to 64 MiB (1 << 26).
struct HostileCase {
  const char* name;
  std::function<void(Origin&)> put;
  std::string start;
  RelayFailure atStart;   // None: it starts, and the stream ends with `atEnd`
  RelayFailure atEnd;
  std::size_t maxSegmentBytes = std::size_t{64} << 20;
};

TEST_F(RelaySessionTest, HostilePlaylistsStayInsideTheBounds) {
  const auto& fx = f();
  auto segments = [&fx](Origin& o, const std::string& folder) {
    for (std::size_t i = 0; i < fx.high.size(); ++i) o.Put(folder + std::to_string(i) + ".ts", fx.high[i]);
  };
  const HostileCase cases[] = {
      {"more_than_100000_segments",
       [](Origin& o) {
         std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
         // i runs to 100000 inclusive, so there are 100001 segments, one more than the bound.
         for (int i = 0; i <= 100000; ++i) text += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
         o.Put("/h/index.m3u8", text + "#EXT-X-ENDLIST\n");
       },
       "/h/index.m3u8", RelayFailure::TooManySegments, RelayFailure::None},
      {"master_that_names_itself",
       [](Origin& o) { o.Put("/h/index.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nindex.m3u8\n"); },
       "/h/index.m3u8", RelayFailure::PlaylistLoop, RelayFailure::None},
      {"two_masters_naming_each_other",
       [](Origin& o) {
         o.Put("/h/a.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nb.m3u8\n");
         // b names a by an absolute path while a names b relatively, so the loop must be found on
         // resolved addresses, not on the text.
         o.Put("/h/b.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n/h/a.m3u8\n");
       },
       "/h/a.m3u8", RelayFailure::PlaylistLoop, RelayFailure::None},
      {"segment_on_the_local_disk",
       [](Origin& o) { o.Put("/h/index.m3u8", "#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n"); },
       "/h/index.m3u8", RelayFailure::NotWebAddress, RelayFailure::None},
      {"sample_aes",
       [](Origin& o) {
         o.Put("/h/index.m3u8", "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:1,\n0.ts\n#EXT-X-ENDLIST\n");
       },
       "/h/index.m3u8", RelayFailure::UnsupportedEncryption, RelayFailure::None},
      {"not_a_playlist",
       [](Origin& o) { o.Put("/h/index.m3u8", "<html>blocked</html>", "text/html"); },
       "/h/index.m3u8", RelayFailure::NotAPlaylist, RelayFailure::None},
      {"playlist_missing", [](Origin&) {}, "/h/index.m3u8", RelayFailure::PlaylistUnreachable, RelayFailure::None},
      {"key_longer_than_64_bytes",
       [&](Origin& o) {
         segments(o, "/h/");
         // 65 bytes is one over the 64-byte cap on a key body; the next case shows that 20 bytes
         // is refused too, as not the 16 bytes of AES-128.
         o.Put("/h/k.bin", std::string(65, 'k'));
         o.Put("/h/index.m3u8", MediaPlaylistText(Names("#.ts", 2), fx.durations, "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n", true));
       },
       "/h/index.m3u8", RelayFailure::BadKey, RelayFailure::None},
      {"key_of_the_wrong_length",
       [&](Origin& o) {
         segments(o, "/h/");
         o.Put("/h/k.bin", std::string(20, 'k'));
         o.Put("/h/index.m3u8", MediaPlaylistText(Names("#.ts", 2), fx.durations, "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n", true));
       },
       "/h/index.m3u8", RelayFailure::BadKey, RelayFailure::None},
      {"key_missing",
       [&](Origin& o) {
         segments(o, "/h/");
         o.Put("/h/index.m3u8", MediaPlaylistText(Names("#.ts", 2), fx.durations, "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n", true));
       },
       "/h/index.m3u8", RelayFailure::KeyUnreachable, RelayFailure::None},
      {"second_key_missing",
       [&](Origin& o) {
         for (std::size_t i = 0; i < 2; ++i) o.Put("/h/" + std::to_string(i) + ".ts", fx.encrypted[i]);
         o.Put("/h/k.bin", fx.key);
         // The first key is good and only the second is missing. Start succeeds, and the stream
         // fails with KeyUnreachable once it reaches segment 1, so keys past the first are fetched
         // while streaming.
         o.Put("/h/index.m3u8", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\",IV=0x0\n#EXTINF:1,\n0.ts\n"
                                "#EXT-X-KEY:METHOD=AES-128,URI=\"gone.bin\",IV=0x1\n#EXTINF:1,\n1.ts\n#EXT-X-ENDLIST\n");
       },
       "/h/index.m3u8", RelayFailure::None, RelayFailure::KeyUnreachable},
      // Each cause its own words: a text over the cap is no count of segments, and a chain of
      // distinct masters leads nowhere, but not back to itself.
      {"text_over_32_mib_with_one_segment",
       [](Origin& o) { o.Put("/h/index.m3u8", "#EXTM3U\n#EXTINF:1,\n0.ts\n" + std::string(33 << 20, '\n')); },
       "/h/index.m3u8", RelayFailure::PlaylistTooLarge, RelayFailure::None},
      {"endless_playlist",
       [](Origin& o) {
         // 4096 '#' characters repeated up to 1 TiB, framed by closing the connection, so no
         // length is announced. The relay must stop reading at its own size cap.
         test::CannedResponse endless;
         endless.body = "#EXTM3U\n" + std::string(4096, '#');
         endless.repeatBodyTo = std::size_t{1} << 40;
         endless.framing = test::BodyFraming::kClose;
         o.server.Serve("/h/index.m3u8", endless);
       },
       "/h/index.m3u8", RelayFailure::PlaylistTooLarge, RelayFailure::None},
      {"eight_distinct_masters_in_a_row",
       [](Origin& o) {
         // m0 to m8 each name the next one, and m8 names m9, which does not exist. TooManyLevels
         // must be reported before that missing playlist could be blamed.
         for (int i = 0; i < 9; ++i) {
           o.Put("/h/m" + std::to_string(i) + ".m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nm" + std::to_string(i + 1) + ".m3u8\n");
         }
       },
       "/h/m0.m3u8", RelayFailure::TooManyLevels, RelayFailure::None},
      {"more_distinct_keys_than_segments_may_be",
       [](Origin& o) {
         std::string text = "#EXTM3U\n";
         // 100001 distinct keys before the only segment. The expected reason is PlaylistTooLarge,
         // not TooManySegments, since the keys are not segments.
         for (int i = 0; i <= 100000; ++i) text += "#EXT-X-KEY:METHOD=AES-128,URI=\"k" + std::to_string(i) + "\"\n";
         o.Put("/h/index.m3u8", text + "#EXTINF:1,\n0.ts\n#EXT-X-ENDLIST\n");
       },
       "/h/index.m3u8", RelayFailure::PlaylistTooLarge, RelayFailure::None},
      {"map_without_an_address",
       [](Origin& o) { o.Put("/h/index.m3u8", "#EXTM3U\n#EXT-X-MAP:BYTERANGE=\"10@0\"\n#EXTINF:1,\n0.m4s\n#EXT-X-ENDLIST\n"); },
       "/h/index.m3u8", RelayFailure::NotAPlaylist, RelayFailure::None},
      {"segment_above_the_limit",
       [&](Origin& o) {
         // The real segments are far above the 1000-byte limit this case sets, so the stream
         // starts and then stops at the first segment.
         segments(o, "/h/");
         o.Put("/h/index.m3u8", MediaPlaylistText(Names("#.ts", 2), fx.durations, "", true));
       },
       "/h/index.m3u8", RelayFailure::None, RelayFailure::SegmentTooLarge, 1000},
      {"segment_missing",
       [&](Origin& o) {
         // Only 0.ts exists, so the stream fails at 1.ts after serving the first segment.
         o.Put("/h/0.ts", fx.high[0]);
         o.Put("/h/index.m3u8", MediaPlaylistText(Names("#.ts", 2), fx.durations, "", true));
       },
       "/h/index.m3u8", RelayFailure::None, RelayFailure::SegmentUnreachable},
      {"wrong_key_fails_the_padding",
       [&](Origin& o) {
         for (std::size_t i = 0; i < 2; ++i) o.Put("/h/" + std::to_string(i) + ".ts", fx.encrypted[i]);
         // A key of the right length but the wrong value decrypts to garbage, and the check on the
         // final block's padding is what catches it.
         o.Put("/h/k.bin", std::string(16, 'w'));
         o.Put("/h/index.m3u8", MediaPlaylistText(Names("#.ts", 2), fx.durations, "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n", true));
       },
       "/h/index.m3u8", RelayFailure::None, RelayFailure::DecryptionFailed},
  };
  // Each case gets a fresh origin and session, so request counts and state never leak between
  // cases.
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Origin origin;
    c.put(origin);
    RelaySession session;
    SourceLimits limits;
    limits.maxSegmentBytes = c.maxSegmentBytes;
    RelayRequest request{origin.Url(c.start), "127.0.0.1", "127.0.0.1", "", std::nullopt, limits, true};
    RelayFailure started = session.Start(request);
    EXPECT_EQ(started, c.atStart);
    // A failed Start must leave no server running; there is nothing to watch.
    if (started != RelayFailure::None) {
      EXPECT_FALSE(session.Running());
      continue;
    }
    TvWatch tv = WatchOnTv(session.Offer().url);
    EXPECT_EQ(tv.status, 200);
    // A stream that broke still answers 200, because the headers went out first; the reason is
    // only visible through Status.
    EXPECT_EQ(session.Status(), StreamStatusText(c.atEnd));
  }
  // These pin the exact encoded user-facing texts, so a change to the wording shows up here.
  EXPECT_EQ(StatusText(RelayFailure::PlaylistTooLarge), Gbk("投屏失败：播放列表过大"));
  EXPECT_EQ(StatusText(RelayFailure::TooManyLevels), Gbk("投屏失败：播放列表层级过多"));
  // A reason that stops a cast from starting is an interruption once the stream played.
  EXPECT_EQ(StreamStatusText(RelayFailure::BadKey), Gbk("中转中断：密钥无效"));
  // For a reason that can only come up mid-stream, such as SegmentUnreachable, both texts are the
  // same.
  EXPECT_EQ(StreamStatusText(RelayFailure::SegmentUnreachable), StatusText(RelayFailure::SegmentUnreachable));
  EXPECT_EQ(StatusText(RelayFailure::UnsupportedEncryption), Gbk("投屏失败：不支持的加密方式"));
}

}  // namespace
}  // namespace mm::relay
