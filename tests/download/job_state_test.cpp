#include "download/job_state.h"

#include <gtest/gtest.h>

namespace mm::download {
namespace {

// Whatever a row holds comes back the same: names with line breaks and percent signs, paths in
// Chinese, the segments done as runs.
TEST(JobStateTest, ARecordComesBackAsItWasWritten) {
  JobRecord record;
  record.id = 7;
  record.name = "a\nb%c\xC7\xE0";  // program text: bytes as they are
  record.url = "https://cdn.example/v/index.m3u8?t=1";
  record.folder = std::filesystem::path(u8"视频/木棉");
  record.output = record.folder / std::filesystem::path(u8"青柚 第01集.ts");
  record.state = DownloadState::Failed;
  record.failure = DownloadFailure::NotVideo;
  record.failedSegment = 37;
  record.kind = JobKind::Hls;
  record.keys = {"https://cdn.example/k1", "https://cdn.example/k2"};
  record.written = 10;
  record.aside = {12, 13, 14, 20};
  record.outputBytes = 123456789012ull;
  const std::optional<JobRecord> back = ParseJobText(JobText(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, record.name);
  EXPECT_EQ(back->url, record.url);
  EXPECT_EQ(back->output, record.output);
  EXPECT_EQ(back->failure, record.failure);
  EXPECT_EQ(back->failedSegment, 37);
  EXPECT_EQ(back->keys, record.keys);
  EXPECT_EQ(back->aside, record.aside);
  EXPECT_EQ(back->outputBytes, record.outputBytes);
  EXPECT_EQ(back->DoneUnits(), 14u);
  EXPECT_NE(JobText(record).find("aside 12-14,20\n"), std::string::npos);
}

TEST(JobStateTest, DamagedTextIsNoRecord) {
  EXPECT_FALSE(ParseJobText(""));
  EXPECT_FALSE(ParseJobText("something else\nid 1\nurl x\n"));
  EXPECT_FALSE(ParseJobText("mumian-download 1\nname only\n"));
  // Runs beyond any playlist's bound are not taken.
  const auto huge = ParseJobText("mumian-download 1\nid 2\nurl http://a/\naside 0-99999999999\nstate 99\n");
  ASSERT_TRUE(huge);
  EXPECT_LE(huge->aside.size(), 100000u);
  EXPECT_EQ(huge->state, DownloadState::Queued);
}

}  // namespace
}  // namespace mm::download
