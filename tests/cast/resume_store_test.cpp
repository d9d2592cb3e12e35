// Where addresses stopped: kept across runs, the latest first and at most 500, written by
// replacing the file, and a damaged file read as empty.
#include <gtest/gtest.h>

#include <fstream>

#include "cast/resume_store.h"
#include "support/temporary_directory.h"

namespace mm::test {
namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ResumeStoreTest, KeepsPositionsAcrossRunsLatestFirst) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "state" / "resume.txt";  // the folder is made when missing
  {
    ResumeStore store(file);
    store.Remember("http://a/1.m3u8", 100);
    store.Remember("http://a/2.m3u8", 200);
    store.Remember("http://a/1.m3u8", 150);  // again: latest, one entry
  }
  ResumeStore again(file);
  EXPECT_EQ(again.Entries(), (std::vector<std::pair<std::string, int>>{{"http://a/1.m3u8", 150}, {"http://a/2.m3u8", 200}}));
  again.Forget("http://a/1.m3u8");
  EXPECT_EQ(ResumeStore(file).PositionOf("http://a/1.m3u8"), -1);
  EXPECT_EQ(ResumeStore(file).PositionOf("http://a/2.m3u8"), 200);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(ResumeStoreTest, KeepsTheLatest500) {
  TemporaryDirectory folder;
  ResumeStore store(folder.Path() / "resume.txt");
  for (int i = 0; i < 520; ++i) store.Remember("http://a/" + std::to_string(i), i + 3);
  ResumeStore again(folder.Path() / "resume.txt");
  EXPECT_EQ(again.Entries().size(), 500u);
  EXPECT_EQ(again.PositionOf("http://a/519"), 522);
  EXPECT_EQ(again.PositionOf("http://a/20"), 23);
  EXPECT_EQ(again.PositionOf("http://a/19"), -1);
}

TEST(ResumeStoreTest, ADamagedFileReadsAsEmptyAndIsReplaced) {
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"another file", "[源站配置]\n数量=2\n"},
      {"seconds that are not a number", "mumian resume 1\nabc\thttp://a/1"},
      {"no tab", "mumian resume 1\n100 http://a/1"},
      {"no address", "mumian resume 1\n100\t"},
      {"cut in the middle of a line", std::string("mumian resume 1\n100\thttp://a/1\n12")},
      {"binary", std::string("\0\xff\xfe\x01", 4)},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory folder;
    const auto file = folder.Path() / "resume.txt";
    WriteFile(file, row.bytes);
    ResumeStore store(file);
    EXPECT_TRUE(store.Entries().empty());
    store.Remember("http://a/2", 50);
    EXPECT_EQ(ResumeStore(file).Entries(), (std::vector<std::pair<std::string, int>>{{"http://a/2", 50}}));
  }
}

TEST(ResumeStoreTest, AddressesThatWouldBreakTheFileAreNotKept) {
  TemporaryDirectory folder;
  ResumeStore store(folder.Path() / "resume.txt");
  store.Remember("http://a/1\nhttp://a/2", 100);
  store.Remember("http://a/\t3", 100);
  store.Remember("", 100);
  store.Remember("http://a/" + std::string(9000, 'x'), 100);
  EXPECT_TRUE(ResumeStore(folder.Path() / "resume.txt").Entries().empty());
}

TEST(ResumeStoreTest, OnlyAStopPastTheStartAndBeforeTheLastTenthIsWorthGoingOnFrom) {
  const struct {
    int position, duration;
    bool worth;
  } rows[] = {{2, 600, false}, {3, 600, true}, {539, 600, true}, {540, 600, false}, {600, 600, false},
              {30, -1, true}, {2, -1, false}};
  for (const auto& row : rows) {
    EXPECT_EQ(ResumeStore::WorthResuming(row.position, row.duration), row.worth) << row.position << " of " << row.duration;
  }
}

}  // namespace
}  // namespace mm::test
