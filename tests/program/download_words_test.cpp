// The downloads list in words: sizes, speeds and durations as people read them, each state and
// failure as the row says it, the totals line, and the name an episode is kept under.
#include <gtest/gtest.h>

#include "program/download_words.h"
#include "util/encoding.h"

namespace mm::test {
namespace {

using download::DownloadFailure;
using download::DownloadRow;
using download::DownloadState;

TEST(DownloadWordsTest, FriendlyUnits) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {4300, "4.2 KB"}, {1047552, "1023 KB"},
      {44564480, "42.5 MB"}, {440401920, "420 MB"}, {1610612736, "1.5 GB"}, {std::uint64_t{5} << 40, "5.0 TB"},
  };
  // Streaming the byte count into the assertion names the failing row, since all nine cases share
  // one line.
  for (const auto& row : sizes) EXPECT_EQ(FriendlySize(row.bytes), row.text) << row.bytes;
  // Speeds scale the same way as sizes with "/s" added, and a zero speed gives an empty cell.
  EXPECT_EQ(FriendlySpeed(4.2 * 1024 * 1024), "4.2 MB/s");
  EXPECT_EQ(FriendlySpeed(0), "");
  const struct {
    double seconds;
    const char* text;
  } durations[] = {
      {-1, ""}, {0, "0 秒"}, {44.2, "45 秒"}, {60, "1 分 0 秒"}, {200, "3 分 20 秒"},
      {7500, "2 小时 5 分"}, {360000, "超过 99 小时"},
  };
  // The expected durations are converted with Gbk because they contain Chinese text. 44.2 seconds
  // shows as 45, so part-seconds round up. 7500 seconds is 2 h 5 min, with seconds dropped once
  // hours appear. 360000 seconds is 100 h, over the 99-hour cap, and a negative value gives an
  // empty string.
  for (const auto& row : durations) EXPECT_EQ(FriendlyDuration(row.seconds), Gbk(row.text)) << row.seconds;
}

// Each state has its own text, and restarted changes only the Running text. A Failed row adds its
// failure reason and fills in the detail field that reason carries: the folder, the HTTP status or
// the segment number.
TEST(DownloadWordsTest, EachStateAndFailureAsTheRowSaysIt) {
  const struct {
    const char* name;
    DownloadRow row;
    const char* text;
  } rows[] = {
      {"queued", {.state = DownloadState::Queued}, "排队中"},
      {"running", {.state = DownloadState::Running}, "下载中"},
      {"running again after a change", {.state = DownloadState::Running, .restarted = true},
       "下载中（播放列表已更新，重新下载）"},
      {"paused", {.state = DownloadState::Paused}, "已暂停"},
      {"done", {.state = DownloadState::Done}, "已完成"},
      {"disk full", {.state = DownloadState::Failed, .failure = DownloadFailure::DiskFull}, "失败：磁盘已满"},
      {"cannot write", {.state = DownloadState::Failed, .failure = DownloadFailure::CannotWrite,
                        .failedFolder = std::filesystem::path(u8"/媒体/木棉")}, "失败：无法写入 /媒体/木棉"},
      {"http", {.state = DownloadState::Failed, .failure = DownloadFailure::HttpStatus, .httpStatus = 403},
       "失败：源站返回 HTTP 403"},
      {"network", {.state = DownloadState::Failed, .failure = DownloadFailure::NetworkLost}, "失败：网络中断"},
      {"key", {.state = DownloadState::Failed, .failure = DownloadFailure::KeyUnreachable}, "失败：密钥无法读取"},
      {"live", {.state = DownloadState::Failed, .failure = DownloadFailure::Live}, "失败：直播无法下载"},
      {"encryption", {.state = DownloadState::Failed, .failure = DownloadFailure::UnsupportedEncryption},
       "失败：不支持的加密方式"},
      {"not video", {.state = DownloadState::Failed, .failure = DownloadFailure::NotVideo, .failedSegment = 37},
       "失败：第 37 段不是视频数据"},
  };
  // The case name is streamed so a mismatch names its row.
  for (const auto& row : rows) EXPECT_EQ(DownloadStateText(row.row), Gbk(row.text)) << row.name;
}

TEST(DownloadWordsTest, ProgressIsCompleteOnlyOnceDone) {
  DownloadRow row{.state = DownloadState::Running, .doneUnits = 37, .totalUnits = 60};
  // 37 / 60 is 61.67%, shown as 61%, so the percentage is truncated rather than rounded.
  EXPECT_EQ(DownloadCellText(row, DownloadColumn::Progress), "61%");
  row.doneUnits = 60;
  // All units done while still Running is held at 99%; only the Done state shows 100%.
  EXPECT_EQ(DownloadCellText(row, DownloadColumn::Progress), "99%") << "the last bytes may not be on disk yet";
  row.state = DownloadState::Done;
  EXPECT_EQ(DownloadCellText(row, DownloadColumn::Progress), "100%");
  // A row with no unit counts shows "--" rather than a percentage.
  EXPECT_EQ(DownloadCellText(DownloadRow{.state = DownloadState::Running}, DownloadColumn::Progress), "--");
  // Speed and time left only while running.
  DownloadRow paused{.state = DownloadState::Paused, .bytesPerSecond = 1e6, .secondsLeft = 20};
  // The paused row keeps a speed and a time left in its fields, yet both cells stay blank.
  EXPECT_EQ(DownloadCellText(paused, DownloadColumn::Speed), "");
  EXPECT_EQ(DownloadCellText(paused, DownloadColumn::TimeLeft), "");
}

TEST(DownloadWordsTest, TotalsLineCountsTheRunningAndAddsTheirSpeeds) {
  const std::vector<DownloadRow> rows = {
      {.state = DownloadState::Running, .bytesPerSecond = 3.0 * 1024 * 1024},
      {.state = DownloadState::Running, .bytesPerSecond = 1.2 * 1024 * 1024},
      {.state = DownloadState::Done, .bytesPerSecond = 0},
  };
  // All rows are counted, only Running rows count as in progress, and their speeds add up: 3.0 +
  // 1.2 = 4.2 MB/s.
  EXPECT_EQ(DownloadTotalsText(rows), Gbk("3 个下载，2 个进行中，4.2 MB/s"));
  // An empty list still gives both counts but leaves off the speed part.
  EXPECT_EQ(DownloadTotalsText({}), Gbk("0 个下载，0 个进行中"));
}

// The number is zero-padded to as many digits as the count has: a count of 12 gives 01 and a count
// of 100 gives 007, while a count of 1 or 0 gives the bare title with no episode part.
TEST(DownloadWordsTest, EpisodeNamesArePaddedToTheDigitsOfTheCount) {
  const struct {
    int number, count;
    const char* name;
  } rows[] = {
      {1, 6, "片 第1集"}, {1, 12, "片 第01集"}, {12, 12, "片 第12集"}, {7, 100, "片 第007集"}, {1, 1, "片"}, {1, 0, "片"},
  };
  for (const auto& row : rows) EXPECT_EQ(EpisodeDownloadName(Gbk("片"), row.number, row.count), Gbk(row.name));
}

}  // namespace
}  // namespace mm::test
