// Where addresses stopped: kept across runs, the latest first and at most 500, written by
// replacing the file, shared by instances of the program; a bad line skipped, a file that is
// not ours never overwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "cast/resume_store.h"
#include "support/child_process.h"
#include "support/temporary_directory.h"

namespace mm::test {
namespace {

// The resume file in `folder`, holding `bytes`.
std::filesystem::path FileHolding(const TemporaryDirectory& folder, const std::string& bytes) {
  // Writes the bytes exactly as given, in binary, so rows can hold NUL or lack a final newline;
  // the stream closes at the end of the statement, before any store opens the file.
  const auto file = folder.Path() / "resume.txt";
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// Reads the whole file as raw bytes, so a file can be compared byte for byte with what a row put
// there.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each store is opened, used and dropped in turn, so every check reads what an earlier instance
// left on disk.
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
  EXPECT_EQ(again.Entries(), (ResumeEntries{{"http://a/1.m3u8", 150}, {"http://a/2.m3u8", 200}}));
  again.Forget("http://a/1.m3u8");
  // A fresh store for each check: the removal must reach the file, not only the instance that made
  // it.
  EXPECT_EQ(ResumeStore(file).PositionOf("http://a/1.m3u8"), -1);
  EXPECT_EQ(ResumeStore(file).PositionOf("http://a/2.m3u8"), 200);
  // Writing by replacement must leave nothing behind in the folder but the resume file and a lock
  // file.
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    EXPECT_TRUE(entry.path() == file || entry.path().extension() == ".lock") << "left behind: " << entry.path();
  }
}

TEST(ResumeStoreTest, KeepsTheLatest500) {
  TemporaryDirectory folder;
  ResumeStore store(folder.Path() / "resume.txt");
  // 520 addresses with positions 3 to 522; the latest 500 are numbers 20 to 519.
  for (int i = 0; i < 520; ++i) store.Remember("http://a/" + std::to_string(i), i + 3);
  ResumeStore again(folder.Path() / "resume.txt");
  EXPECT_EQ(again.Entries().size(), 500u);
  // 519 came last, kept as 519 + 3 = 522; 20 is the oldest kept, with 23, and 19, the 501st
  // newest, is gone.
  EXPECT_EQ(again.PositionOf("http://a/519"), 522);
  EXPECT_EQ(again.PositionOf("http://a/20"), 23);
  EXPECT_EQ(again.PositionOf("http://a/19"), -1);
}

TEST(ResumeStoreTest, ABadLineIsSkippedAndTheOthersKept) {
  // Each row gives a file's bytes and the entries expected from its good lines, in file order.
  const struct {
    const char* name;
    std::string bytes;
    ResumeEntries entries;
  } rows[] = {
      {"seconds no position can have", "mumian resume 1\n10\thttp://a/1\n1080000000\thttp://a/x\n20\thttp://a/2\n30\thttp://a/3\n40\thttp://a/4",
       {{"http://a/1", 10}, {"http://a/2", 20}, {"http://a/3", 30}, {"http://a/4", 40}}},
      {"seconds that are not a number", "mumian resume 1\nabc\thttp://a/x\n10\thttp://a/1", {{"http://a/1", 10}}},
      {"no tab", "mumian resume 1\n100 http://a/x\n10\thttp://a/1", {{"http://a/1", 10}}},
      {"no address", "mumian resume 1\n100\t\n10\thttp://a/1", {{"http://a/1", 10}}},
      {"no seconds", "mumian resume 1\n\thttp://a/x\n10\thttp://a/1", {{"http://a/1", 10}}},
      {"a negative number", "mumian resume 1\n-5\thttp://a/x\n10\thttp://a/1", {{"http://a/1", 10}}},
      {"an empty line", "mumian resume 1\n\n10\thttp://a/1\n", {{"http://a/1", 10}}},
      {"cut in the middle of a line", "mumian resume 1\n10\thttp://a/1\n12", {{"http://a/1", 10}}},
      {"an address twice: the first is the latest", "mumian resume 1\n10\thttp://a/1\n20\thttp://a/1", {{"http://a/1", 10}}},
      {"the header alone", "mumian resume 1", {}},
      {"empty", "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory folder;
    const auto file = FileHolding(folder, row.bytes);
    ResumeStore store(file);
    EXPECT_EQ(store.Entries(), row.entries);
    // The change rewrites the file: the new address goes first and every good line read before
    // follows in its order, so a bad line costs only itself.
    store.Remember("http://a/9", 50);
    ResumeEntries after{{"http://a/9", 50}};
    after.insert(after.end(), row.entries.begin(), row.entries.end());
    EXPECT_EQ(ResumeStore(file).Entries(), after) << "the good lines are kept by the next change";
  }
}

// Someone else's file where ours belongs (or ours from a newer program) reads as empty; what
// it holds is never lost to the next change.
TEST(ResumeStoreTest, AFileThatIsNotOursIsNeverOverwritten) {
  const struct {
    const char* name;
    std::string bytes;
    bool setAside;  // else left as it is, and nothing is kept
  } rows[] = {
      {"another file", "[源站配置]\n数量=2\n", true},
      {"binary", std::string("\0\xff\xfe\x01", 4), true},
      {"a newer format of ours", "mumian resume 2\n10\thttp://a/1\n", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory folder;
    const auto file = FileHolding(folder, row.bytes);
    ResumeStore store(file);
    EXPECT_TRUE(store.Entries().empty());
    store.Remember("http://a/2", 50);
    std::vector<std::string> kept;
    // A set-aside copy is any other file in the folder that still holds the original bytes.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      if (entry.path() != file && ReadAll(entry.path()) == row.bytes) kept.push_back(entry.path().filename().string());
    }
    // Set aside: the next store reads only the new entry. Newer format: the file must stay byte
    // for byte as it was, so Remember wrote nothing.
    if (row.setAside) {
      EXPECT_EQ(kept.size(), 1u) << "the file is kept aside";
      EXPECT_EQ(ResumeStore(file).Entries(), (ResumeEntries{{"http://a/2", 50}}));
    } else {
      EXPECT_EQ(ReadAll(file), row.bytes);
    }
  }
}

// What Remember keeps, the next start reads: a position beyond anything a renderer's answer
// can give is not kept, and cannot cost the others.
TEST(ResumeStoreTest, KeepsOnlyWhatItCanReadBack) {
  // 999:59:59 is 3599999 seconds, the largest kept; 1000 hours, 3600000 seconds, is already
  // refused.
  const struct {
    const char* name;
    int seconds;
    bool kept;
  } rows[] = {
      {"the longest play time", 999 * 3600 + 59 * 60 + 59, true},
      {"longer than any play time", 1000 * 3600, false},
      {"what a wild renderer said", 1080000000, false},
      {"the largest int", 2147483647, false},
      {"negative", -1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory folder;
    const auto file = folder.Path() / "resume.txt";
    ResumeStore store(file);
    store.Remember("http://a/1", 100);
    store.Remember("http://a/2", row.seconds);
    // Checked in the instance and again after a reload, and the earlier entry must survive a
    // refused one.
    EXPECT_EQ(store.PositionOf("http://a/2"), row.kept ? row.seconds : -1);
    ResumeStore again(file);
    EXPECT_EQ(again.PositionOf("http://a/2"), row.kept ? row.seconds : -1);
    EXPECT_EQ(again.PositionOf("http://a/1"), 100);
  }
}

TEST(ResumeStoreTest, AddressesThatWouldBreakTheFileAreNotKept) {
  TemporaryDirectory folder;
  ResumeStore store(folder.Path() / "resume.txt");
  // A line break or tab inside an address, an empty address and one of 9009 characters are each
  // refused, so the file holds no entry.
  store.Remember("http://a/1\nhttp://a/2", 100);
  store.Remember("http://a/\t3", 100);
  store.Remember("", 100);
  store.Remember("http://a/" + std::string(9000, 'x'), 100);
  EXPECT_TRUE(ResumeStore(folder.Path() / "resume.txt").Entries().empty());
}

// Two instances of the program share the file: neither loses what the other kept, and each
// sees the other's changes.
TEST(ResumeStoreTest, TwoStoresOnOneFileKeepEachOthersChanges) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "resume.txt";
  // Both are opened before either writes, so each must read the file again to see the other's
  // changes.
  ResumeStore first(file), second(file);
  EXPECT_EQ(first.PositionOf("http://a/1"), -1);
  EXPECT_EQ(second.PositionOf("http://a/1"), -1);
  first.Remember("http://a/1", 10);
  second.Remember("http://a/2", 20);
  first.Remember("http://a/3", 30);
  // Latest first across both instances: 3 from first, then 2 from second, then 1 from first.
  const ResumeEntries all{{"http://a/3", 30}, {"http://a/2", 20}, {"http://a/1", 10}};
  EXPECT_EQ(first.Entries(), all);
  EXPECT_EQ(second.Entries(), all);
  EXPECT_EQ(second.PositionOf("http://a/3"), 30);
  second.Forget("http://a/3");
  EXPECT_EQ(first.PositionOf("http://a/3"), -1);
  EXPECT_EQ(ResumeStore(file).Entries().size(), 2u);
}

// Only the sorted set of addresses is compared, since racing writers interleave their entries in
// no fixed order.
std::vector<std::string> Addresses(const ResumeEntries& entries) {
  std::vector<std::string> addresses;
  for (const auto& entry : entries) addresses.push_back(entry.first);
  std::sort(addresses.begin(), addresses.end());
  return addresses;
}

std::vector<std::string> Expected(std::initializer_list<const char*> prefixes, int count) {
  std::vector<std::string> addresses;
  for (const char* prefix : prefixes) {
    for (int i = 0; i < count; ++i) addresses.push_back(prefix + std::to_string(i));
  }
  std::sort(addresses.begin(), addresses.end());
  return addresses;
}

// Two writers of 200 each make 400 entries, under the cap of 500, so a missing entry was lost to
// the race, not to the cap.
constexpr int kRacingChanges = 200;

TEST(ResumeStoreTest, RacingStoresLoseNothing) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "resume.txt";
  auto remember = [&](std::string prefix) {
    ResumeStore store(file);
    for (int i = 0; i < kRacingChanges; ++i) store.Remember(prefix + std::to_string(i), i + 3);
  };
  {
    // The jthreads join as the block ends, so the file is read only after both writers have
    // finished.
    std::jthread a(remember, "http://a/"), b(remember, "http://b/");
  }
  EXPECT_EQ(Addresses(ResumeStore(file).Entries()), Expected({"http://a/", "http://b/"}, kRacingChanges));
}

TEST(ResumeStoreTest, RacingProgramsLoseNothing) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "resume.txt";
  const std::string count = std::to_string(kRacingChanges);
  // Each argument list gives the file, an address prefix and the count for one racing writer; the
  // race itself must report success.
  EXPECT_TRUE(StoreWritersRaced({{"resume", file.string(), "http://a/", count}, {"resume", file.string(), "http://b/", count}}));
  EXPECT_EQ(Addresses(ResumeStore(file).Entries()), Expected({"http://a/", "http://b/"}, kRacingChanges));
}

TEST(ResumeStoreTest, OnlyAStopPastTheStartAndBeforeTheLastTenthIsWorthGoingOnFrom) {
  const struct {
    int position, duration;
    bool worth;
  } rows[] = {{2, 600, false}, {3, 600, true}, {539, 600, true}, {540, 600, false}, {600, 600, false},
              {30, -1, true}, {2, -1, false}, {2147483647, 2147483647, false}, {1000, 2147483647, true}};
  // With 600 seconds, a stop is worth resuming from 3 to 539, since 540 starts the last tenth (600
  // - 60). A duration of -1 leaves only the lower bound, and a duration of the largest int must
  // still give the expected answers.
  for (const auto& row : rows) {
    EXPECT_EQ(ResumeStore::WorthResuming(row.position, row.duration), row.worth) << row.position << " of " << row.duration;
  }
}

}  // namespace
}  // namespace mm::test
