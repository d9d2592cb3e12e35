// The segment source alone: what it reads from the origin while its reader waits.

#include "relay/segment_source.h"

#include <gtest/gtest.h>

#include "hls/key_store.h"
#include "hls/playlist_loader.h"
#include "relay/hls_fixtures.h"
#include "support/wait_for.h"

namespace mm::relay {
namespace {

class SegmentSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& fx = test::Fixtures();
    ASSERT_TRUE(fx.ok) << fx.error;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < fx.high.size(); ++i) {
      names.push_back(std::to_string(i) + ".ts");
      origin_.Put("/s/" + names.back(), fx.high[i]);
    }
    origin_.Put("/s/index.m3u8", test::MediaPlaylistText(names, fx.durations, "", true));
    loaded_ = hls::LoadMediaPlaylist(origin_.Url("/s/index.m3u8"), {}, nullptr, true);
    ASSERT_EQ(loaded_.failure, RelayFailure::None);
  }

  // Adds up the origin's GET counts for 0.ts through the last fixture segment. Paths such as
  // big.ts or silent.ts are not counted.
  int SegmentGets() const {
    int gets = 0;
    for (std::size_t i = 0; i < test::Fixtures().high.size(); ++i) gets += origin_.Gets("/s/" + std::to_string(i) + ".ts");
    return gets;
  }

  // Copies the parsed playlist into the shared const form that SegmentSource takes.
  static std::shared_ptr<const hls::MediaPlaylist> Shared(const hls::LoadedPlaylist& loaded) {
    return std::make_shared<const hls::MediaPlaylist>(loaded.media);
  }

  test::Origin origin_;
  hls::LoadedPlaylist loaded_;
};

TEST_F(SegmentSourceTest, ReadsAtMostTwoSegmentsAheadOfItsReader) {
  SegmentSource source(Shared(loaded_), loaded_.media.url, 0, std::make_shared<hls::KeyStore>(true), true);
  source.Start();
  char first = 0;
  // Reading one byte places the reader in segment 0. That permits segments 1 and 2 to be fetched
  // ahead, so three GETs are expected in all.
  ASSERT_EQ(source.Read(&first, 1), 1u);
  // The reader is in segment 0: segments 1 and 2 may be read, segment 3 not yet.
  EXPECT_TRUE(test::WaitFor([&] { return SegmentGets() == 3; }, 5000));
  // Holding at three GETs for 800 ms shows that segment 3 waits for the reader.
  EXPECT_TRUE(test::StaysFalse([&] { return SegmentGets() > 3; }, 800));
  std::string rest(1, first);
  char buffer[4096];
  while (std::size_t n = source.Read(buffer, sizeof buffer)) rest.append(buffer, n);
  EXPECT_TRUE(rest == test::Fixtures().Joined(test::Fixtures().high));
  EXPECT_EQ(SegmentGets(), static_cast<int>(test::Fixtures().high.size()));
  EXPECT_EQ(source.Failure(), RelayFailure::None);
}

TEST_F(SegmentSourceTest, HoldsNoMoreThanItsBufferWhateverTheSegmentSize) {
  // One segment of 8 MiB: the source holds at most its buffer of it while nobody reads.
  origin_.Put("/s/big.ts", test::SyntheticSegment(8 * 1024 * 1024 / 188, 1));
  origin_.Put("/s/big.m3u8", test::MediaPlaylistText({"big.ts"}, {10.0}, "", true));
  hls::LoadedPlaylist big = hls::LoadMediaPlaylist(origin_.Url("/s/big.m3u8"), {}, nullptr, true);
  ASSERT_EQ(big.failure, RelayFailure::None);
  SourceLimits limits;
  // A 1 MiB buffer is an eighth of the segment, so an unbounded source would pass this limit well
  // within the check.
  limits.bufferBytes = 1 << 20;
  SegmentSource source(Shared(big), big.media.url, 0, std::make_shared<hls::KeyStore>(true), true, limits);
  source.Start();
  // Waiting until some bytes are buffered ensures the check below runs while the fetch is underway
  // and cannot pass before anything has been read.
  ASSERT_TRUE(test::WaitFor([&] { return source.BufferedBytes() > 0; }, 5000));
  EXPECT_TRUE(test::StaysFalse([&] { return source.BufferedBytes() > limits.bufferBytes; }, 500));
}

TEST_F(SegmentSourceTest, StopWakesAReaderWaitingForASilentOrigin) {
  // The second segment's route answers with a canned response marked silent, so its fetch is left
  // waiting.
  origin_.server.Route("/s/silent.ts", [](const test::RecordedRequest&) {
    test::CannedResponse silent;
    silent.silent = true;
    return silent;
  });
  origin_.Put("/s/hang.m3u8", test::MediaPlaylistText({"0.ts", "silent.ts"}, {1.0, 1.0}, "", true));
  hls::LoadedPlaylist hang = hls::LoadMediaPlaylist(origin_.Url("/s/hang.m3u8"), {}, nullptr, true);
  ASSERT_EQ(hang.failure, RelayFailure::None);
  SegmentSource source(Shared(hang), hang.media.url, 0, std::make_shared<hls::KeyStore>(true), true);
  source.Start();
  // Stop is called only after the silent segment has been requested once, plus 100 ms. By then the
  // main thread should be blocked in Read, waiting for it.
  std::thread stopper([&] {
    test::WaitFor([&] { return origin_.Gets("/s/silent.ts") == 1; }, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    source.Stop();
  });
  // Read must return 0 once Stop is called. The total must be exactly segment 0, the one segment
  // that could be delivered.
  char buffer[1 << 16];
  std::size_t total = 0;
  while (std::size_t n = source.Read(buffer, sizeof buffer)) total += n;
  stopper.join();
  EXPECT_EQ(total, test::Fixtures().high[0].size());
  EXPECT_EQ(source.Failure(), RelayFailure::None);  // stopped, not failed
}

}  // namespace
}  // namespace mm::relay
