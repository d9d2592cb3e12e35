#include "util/program_directory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temporary_directory.h"

namespace mm {
namespace {

// The INI file and the episode files lie beside the executable, wherever it was started from:
// /proc/self/exe on Linux, GetModuleFileNameW on Windows (a wide path, so any folder name works).
TEST(ProgramDirectoryTest, IsTheFolderOfTheRunningExecutable) {
  const std::filesystem::path folder = ProgramDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.is_absolute());
  // This test program lies there (test_util, or test_util.exe), wherever it was copied to.
  bool found = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) found = found || entry.path().stem() == "test_util";
  EXPECT_TRUE(found) << folder << ": " << ec.message();
}

TEST(ProgramDirectoryTest, AnOverrideStandsInUntilItIsCleared) {
  const std::filesystem::path real = ProgramDirectory();
  test::TemporaryDirectory dir;
  OverrideProgramDirectory(dir.Path());
  EXPECT_EQ(ProgramDirectory(), dir.Path());
  OverrideProgramDirectory({});
  EXPECT_EQ(ProgramDirectory(), real);
}

}  // namespace
}  // namespace mm
