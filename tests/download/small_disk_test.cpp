// A full disk and a folder that cannot be written: the download fails with that reason, keeps
// its partial file and its state, and Retry finishes it once the disk has room again. The disk
// is a tmpfs of tests/download/small_disk.sh, in a mount namespace of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "download/download_manager.h"
#include "download/download_origin.h"
#include "download/download_test_support.h"
#include "download/job_state.h"
#include "util/small_file.h"

namespace mm::download {
namespace {

// An unset variable gives an empty path, which SetUp takes as the signal to skip.
std::filesystem::path SmallDisk() {
  const char* disk = std::getenv("MUMIAN_SMALL_DISK");
  return disk ? std::filesystem::path(disk) : std::filesystem::path();
}

// True only when mount exits with status 0.
bool Remount(const std::string& options) {
  return std::system(("mount -o remount," + options + " " + SmallDisk().string()).c_str()) == 0;
}

std::optional<JobRecord> StateOnDisk(const std::filesystem::path& state, std::uint64_t id) {
  // Reads at most 1 << 20 bytes (1 MiB); an unreadable or unparsable job file gives nullopt.
  const auto text = ReadSmallFile(JobFile(state, id), 1 << 20);
  return text ? ParseJobText(*text) : std::nullopt;
}

class SmallDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SmallDisk().empty()) GTEST_SKIP() << "needs tests/download/small_disk.sh";
    ASSERT_TRUE(test::Fixtures().ok) << test::Fixtures().error;
  }
  void TearDown() override {
    // Puts the disk back to writable and 256k, whatever size or mode the test left it in, so the
    // next test starts from the small disk.
    if (!SmallDisk().empty()) Remount("rw,size=256k");
  }
};

TEST_F(SmallDiskTest, AFullDiskKeepsThePartialFileForRetry) {
  test::DownloadOrigin origin;
  const test::HlsProgramme programme = test::PutProgramme(origin, test::HlsKind::Plain, "/p/");
  // 256 KiB is 262144 bytes; a programme that fits would finish instead of failing.
  ASSERT_GT(programme.expected.size(), 256u * 1024) << "the programme must not fit";
  test::DownloadPlace place;
  DownloadManager manager(test::QuickOptions(place.state));
  const std::uint64_t id = manager.Add("full", programme.url, SmallDisk(), true).id;
  const auto failed = test::WaitForEnd(manager, id);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->state, DownloadState::Failed);
  EXPECT_EQ(failed->failure, DownloadFailure::DiskFull);
  const auto kept = StateOnDisk(place.state, id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->failure, DownloadFailure::DiskFull);
  ASSERT_TRUE(std::filesystem::exists(kept->PartPath()));
  // Some bytes were written before the disk filled, so Retry must go on from a non-empty part
  // file.
  EXPECT_GT(kept->written, 0u);

  // Grows the disk in place so the same part file and state can be finished.
  ASSERT_TRUE(Remount("size=8m"));
  manager.Retry(id);
  const auto done = test::WaitForEnd(manager, id);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->state, DownloadState::Done) << static_cast<int>(done->failure);
  EXPECT_TRUE(test::ReadAll(done->outputPath) == programme.expected);
}

TEST_F(SmallDiskTest, AFolderThatCannotBeWrittenIsNamed) {
  // Room first, so only the read-only remount below can make writing fail.
  ASSERT_TRUE(Remount("size=8m"));
  test::DownloadOrigin origin;
  const test::HlsProgramme programme = test::PutProgramme(origin, test::HlsKind::Plain, "/p/");
  // Slow pace and a single connection let the pause land after at least one segment but well
  // before the end.
  origin.SetPace(100 * 1000, 0);
  test::DownloadPlace place;
  DownloadOptions options = test::QuickOptions(place.state);
  options.connections = 1;
  DownloadManager manager(options);
  const std::uint64_t id = manager.Add("readonly", programme.url, SmallDisk(), true).id;
  ASSERT_TRUE(test::WaitForRow(manager, id, [](const DownloadRow& row) { return row.doneUnits >= 1; }));
  manager.Pause(id);
  ASSERT_TRUE(test::WaitForRow(manager, id, [](const DownloadRow& row) { return row.state == DownloadState::Paused; }, 5));
  const auto before = StateOnDisk(place.state, id);
  ASSERT_TRUE(before);
  // Captured so the failed resume can be shown to leave the partial bytes untouched.
  const std::string partial = test::ReadAll(before->PartPath());

  ASSERT_TRUE(Remount("ro"));
  // Without the pace the resume reaches its first write at once.
  origin.SetPace(0, 0);
  manager.Resume(id);
  const auto failed = test::WaitForEnd(manager, id);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failure, DownloadFailure::CannotWrite);
  EXPECT_EQ(failed->failedFolder, SmallDisk());
  EXPECT_EQ(test::ReadAll(before->PartPath()), partial);
  const auto kept = StateOnDisk(place.state, id);
  ASSERT_TRUE(kept);
  // The failed write advanced neither the part file nor the saved count.
  EXPECT_EQ(kept->written, before->written);

  // Writable again, so Retry can finish from the kept part file.
  ASSERT_TRUE(Remount("rw"));
  manager.Retry(id);
  const auto done = test::WaitForEnd(manager, id);
  ASSERT_TRUE(done && done->state == DownloadState::Done);
  EXPECT_TRUE(test::ReadAll(done->outputPath) == programme.expected);
}

}  // namespace
}  // namespace mm::download
