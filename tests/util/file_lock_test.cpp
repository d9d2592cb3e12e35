// The lock that instances of the program take on a shared file: a change waits for every
// other holder, readers share it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "support/temporary_directory.h"
#include "util/file_lock.h"

namespace mm::test {
namespace {

using Mode = FileLock::Mode;

// For each pairing, a second thread asks for the lock while the first holds it. The 200 ms pause
// gives that thread time to get the lock if it can. Releasing the first then lets a waiting thread
// through, so taken shows both the wait and the eventual grant.
TEST(FileLockTest, AChangeWaitsForEveryOtherHolder) {
  const struct {
    const char* name;
    Mode held, wanted;
    bool waits;
  } rows[] = {
      {"a change waits for a change", Mode::Exclusive, Mode::Exclusive, true},
      {"a read waits for a change", Mode::Exclusive, Mode::Shared, true},
      {"a change waits for a read", Mode::Shared, Mode::Exclusive, true},
      {"reads share", Mode::Shared, Mode::Shared, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory folder;
    const auto file = folder.Path() / "settings.ini";
    // Held in an optional so that reset() releases the lock at a chosen moment instead of at the
    // end of the scope.
    std::optional<FileLock> held(std::in_place, file, row.held);
    std::atomic<bool> taken = false;
    std::jthread other([&] {
      FileLock lock(file, row.wanted);
      taken = lock.Held();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(!taken, row.waits);
    held.reset();
    other.join();
    EXPECT_TRUE(taken) << "had once the other lets go";
    // Locking creates a side file named after the target with .lock appended, and that file is
    // still there after both holders have let go.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "settings.ini.lock"));
  }
}

TEST(FileLockTest, NotHeldWithoutItsFolder) {
  TemporaryDirectory folder;
  EXPECT_FALSE(FileLock(folder.Path() / "missing" / "settings.ini", Mode::Exclusive).Held());
}

}  // namespace
}  // namespace mm::test
