#include "download/download_manager.h"

#include <gtest/gtest.h>

#include <thread>

#include "download/download_origin.h"
#include "download/download_test_support.h"
#include "download/job_state.h"
#include "util/encoding.h"

namespace mm::download {
namespace {

using test::DownloadOrigin;
using test::DownloadPlace;
using test::Fault;
using test::HlsKind;

bool OnWindows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

struct KindCase {
  const char* name;
  HlsKind kind;
  const char* extension;
  std::size_t memoryBytes;
};

class HlsKindTest : public ::testing::TestWithParam<KindCase> {};

// Every kind of programme comes out as the segments' clean bytes in order, a file a player reads
// at the playlist's length; a budget smaller than a segment sends the bytes through the side
// folder and changes nothing in the output.
TEST_P(HlsKindTest, OutputIsTheCleanSegmentsInOrder) {
  const auto& fx = test::Fixtures();
  ASSERT_TRUE(fx.ok) << fx.error;
  DownloadOrigin origin;
  const test::HlsProgramme programme = test::PutProgramme(origin, GetParam().kind, "/p/");
  DownloadPlace place;
  DownloadOptions options = test::QuickOptions(place.state);
  options.memoryBytes = GetParam().memoryBytes;
  DownloadManager manager(options);
  const Added added = manager.Add(Gbk("青柚 第01集"), programme.url, place.folder, true);
  const auto row = test::WaitForEnd(manager, added.id);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->state, DownloadState::Done) << static_cast<int>(row->failure) << " segment " << row->failedSegment;
  EXPECT_TRUE(row->isHls);
  EXPECT_EQ(row->doneUnits, row->totalUnits);
  EXPECT_EQ(row->outputPath, place.folder / std::filesystem::path(u8"青柚 第01集" + std::u8string(
                                                  reinterpret_cast<const char8_t*>(GetParam().extension))));
  EXPECT_TRUE(test::ReadAll(row->outputPath) == programme.expected) << "the output differs";
  EXPECT_FALSE(std::filesystem::exists(row->outputPath.string() + ".part"));
  if (!OnWindows()) {
    EXPECT_NEAR(test::ProbeSeconds(row->outputPath), programme.seconds, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HlsKindTest,
    ::testing::Values(KindCase{"MasterOfTwoWithAesWithoutIv", HlsKind::MasterAes, ".ts", std::size_t{64} << 20},
                      KindCase{"ImageHeaders", HlsKind::ImageHeaders, ".ts", std::size_t{64} << 20},
                      KindCase{"FragmentedMp4", HlsKind::Fmp4, ".mp4", std::size_t{64} << 20},
                      KindCase{"ByteRanges", HlsKind::ByteRange, ".ts", std::size_t{64} << 20},
                      KindCase{"BudgetSmallerThanASegment", HlsKind::MasterAes, ".ts", 16 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

// The programme of the highest bandwidth is the one fetched; the other is never asked for.
TEST(DownloadManagerTest, TheHighestVariantAloneIsFetched) {
  DownloadOrigin origin;
  const test::HlsProgramme programme = test::PutProgramme(origin, HlsKind::MasterAes, "/m/");
  DownloadPlace place;
  DownloadManager manager(test::QuickOptions(place.state));
  const auto row = test::WaitForEnd(manager, manager.Add("m", programme.url, place.folder, true).id);
  ASSERT_TRUE(row && row->state == DownloadState::Done);
  EXPECT_EQ(origin.Gets("/m/low.m3u8"), 0);
  EXPECT_EQ(origin.Gets("/m/low0.ts"), 0);
  EXPECT_EQ(origin.Gets("/m/key.bin"), 1) << "a key is fetched once per address";
}

struct FailureCase {
  const char* name;
  std::function<std::string(DownloadOrigin&)> put;  // the address to download
  DownloadFailure failure;
  int segment;
  int status;
};

class DownloadFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A download that cannot succeed says why, names the segment where one is to blame, and
// leaves no finished file.
TEST_P(DownloadFailureTest, FailsWithItsReason) {
  DownloadOrigin origin;
  const std::string url = GetParam().put(origin);
  DownloadPlace place;
  DownloadManager manager(test::QuickOptions(place.state));
  const auto row = test::WaitForEnd(manager, manager.Add("f", url, place.folder, true).id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, DownloadState::Failed);
  EXPECT_EQ(row->failure, GetParam().failure);
  // -1: every segment would fail, and whichever connection met it first names its own.
  if (GetParam().segment >= 0) {
    EXPECT_EQ(row->failedSegment, GetParam().segment);
  } else {
    EXPECT_GE(row->failedSegment, 1);
  }
  EXPECT_EQ(row->httpStatus, GetParam().status);
  for (const auto& entry : std::filesystem::directory_iterator(place.folder)) {
    EXPECT_EQ(entry.path().extension(), ".part") << entry.path();
  }
}

std::string Plain(DownloadOrigin& origin) { return test::PutProgramme(origin, HlsKind::Plain, "/x/").url; }

INSTANTIATE_TEST_SUITE_P(
    Reasons, DownloadFailureTest,
    ::testing::Values(
        FailureCase{"Live",
                    [](DownloadOrigin& o) {
                      o.Put("/live.m3u8", test::MediaPlaylistText({"a.ts", "b.ts"}, {1, 1}, "", false));
                      return o.Url("/live.m3u8");
                    },
                    DownloadFailure::Live, 0, 0},
        FailureCase{"SampleAes",
                    [](DownloadOrigin& o) {
                      o.Put("/s.m3u8", test::MediaPlaylistText({"a.ts"}, {1}, "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n", true));
                      return o.Url("/s.m3u8");
                    },
                    DownloadFailure::UnsupportedEncryption, 0, 0},
        FailureCase{"SegmentMissing",
                    [](DownloadOrigin& o) {
                      std::string url = Plain(o);
                      o.FailAlways("/x/high2.ts", Fault{404});
                      return url;
                    },
                    DownloadFailure::HttpStatus, 3, 404},
        FailureCase{"SegmentAlways503",
                    [](DownloadOrigin& o) {
                      std::string url = Plain(o);
                      o.FailAlways("/x/high1.ts", Fault{503});
                      return url;
                    },
                    DownloadFailure::HttpStatus, 2, 503},
        FailureCase{"SegmentAlwaysCut",
                    [](DownloadOrigin& o) {
                      std::string url = Plain(o);
                      o.FailAlways("/x/high3.ts", Fault{0, true});
                      return url;
                    },
                    DownloadFailure::NetworkLost, 4, 0},
        FailureCase{"SegmentNotVideo",
                    [](DownloadOrigin& o) {
                      std::string url = Plain(o);
                      o.Put("/x/high1.ts", "<html>gone</html>", "text/html");
                      return url;
                    },
                    DownloadFailure::NotVideo, 2, 0},
        FailureCase{"WrongKey",
                    [](DownloadOrigin& o) {
                      std::string url = test::PutProgramme(o, HlsKind::MasterAes, "/x/").url;
                      o.Put("/x/key.bin", std::string(16, 'k'));
                      return url;
                    },
                    DownloadFailure::NotVideo, -1, 0},
        FailureCase{"KeyMissing",
                    [](DownloadOrigin& o) {
                      std::string url = test::PutProgramme(o, HlsKind::MasterAes, "/x/").url;
                      o.FailAlways("/x/key.bin", Fault{404});
                      return url;
                    },
                    DownloadFailure::KeyUnreachable, -1, 0},
        FailureCase{"PlaylistMissing", [](DownloadOrigin& o) { return o.Url("/none.m3u8"); },
                    DownloadFailure::HttpStatus, 0, 404},
        FailureCase{"NotWebAddress", [](DownloadOrigin&) { return std::string("ftp://example.org/a.m3u8"); },
                    DownloadFailure::NotWebAddress, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The relay's rule for addresses from the catalogue: unless the catalogue is itself on the
// user's own network, a download may not lead there (this computer's loopback included).
TEST(DownloadManagerTest, TheHomeNetworkIsRefusedUnlessAllowed) {
  DownloadOrigin origin;
  const test::HlsProgramme programme = test::PutProgramme(origin, HlsKind::Plain, "/h/");
  DownloadPlace place;
  DownloadManager manager(test::QuickOptions(place.state));
  const auto row = test::WaitForEnd(manager, manager.Add("h", programme.url, place.folder, false).id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->failure, DownloadFailure::LocalNetworkAddress);
  EXPECT_EQ(origin.Requests().size(), 0u);
}

// The origin's hiccups cost retries, not the download: 503 twice then the segment, a connection
// cut in the middle of a segment, a segment that stops coming.
TEST(DownloadManagerTest, RetriesMendPassingFaults) {
  DownloadOrigin origin;
  const test::HlsProgramme programme = test::PutProgramme(origin, HlsKind::MasterAes, "/r/");
  origin.FailNext("/r/high1.ts", {Fault{503}, Fault{503}});
  origin.FailNext("/r/high2.ts", {Fault{0, true}});
  origin.FailNext("/r/high3.ts", {Fault{0, false, true}});
  DownloadPlace place;
  DownloadManager manager(test::QuickOptions(place.state));
  const auto row = test::WaitForEnd(manager, manager.Add("r", programme.url, place.folder, true).id);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->state, DownloadState::Done) << static_cast<int>(row->failure);
  EXPECT_TRUE(test::ReadAll(row->outputPath) == programme.expected);
  EXPECT_EQ(origin.Gets("/r/high1.ts"), 3);
  EXPECT_EQ(origin.Gets("/r/high2.ts"), 2);
  EXPECT_EQ(origin.Gets("/r/high3.ts"), 2);
}

// Connections are kept and reused: a programme of many segments opens about as many
// connections as the download has, not one per segment.
TEST(DownloadManagerTest, ConnectionsAreKeptAlive) {
  DownloadOrigin origin;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("s" + std::to_string(i) + ".ts");
    origin.Put("/k/" + names.back(), test::SyntheticSegment(20, i));
  }
  origin.Put("/k/index.m3u8", test::MediaPlaylistText(names, {}, "", true));
  DownloadPlace place;
  DownloadOptions options = test::QuickOptions(place.state);
  options.connections = 4;
  DownloadManager manager(options);
  const auto row = test::WaitForEnd(manager, manager.Add("k", origin.Url("/k/index.m3u8"), place.folder, true).id);
  ASSERT_TRUE(row && row->state == DownloadState::Done);
  EXPECT_LE(origin.Connections(), 4 + 3);  // the probe, the playlist and the workers' own
}

// A file: in ranges over several connections when the origin answers them, as one stream when
// it does not; the same bytes either way, named with the origin's extension.
TEST(DownloadManagerTest, FilesWithAndWithoutRanges) {
  const std::string bytes = test::SyntheticSegment(12 * 1024 * 1024 / 188, 7);
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "ranges" : "no ranges");
    DownloadOrigin origin;
    origin.SetRanges(ranges);
    origin.Put("/film.mkv", bytes, "video/x-matroska");
    DownloadPlace place;
    DownloadManager manager(test::QuickOptions(place.state));
    const auto row = test::WaitForEnd(manager, manager.Add("film", origin.Url("/film.mkv"), place.folder, true).id);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->state, DownloadState::Done) << static_cast<int>(row->failure);
    EXPECT_FALSE(row->isHls);
    EXPECT_EQ(row->outputPath.filename(), "film.mkv");
    EXPECT_EQ(row->bytesDone, bytes.size());
    EXPECT_TRUE(test::ReadAll(row->outputPath) == bytes);
    int ranged = 0;
    for (const auto& request : origin.Requests()) ranged += !request.Header("Range").empty() ? 1 : 0;
    if (ranges) {
      EXPECT_EQ(ranged, 1 + 8);  // the probe, then a run of pieces for each connection
    }
  }
}

}  // namespace
}  // namespace mm::download
