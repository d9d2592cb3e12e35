#include "util/shared_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/wait_for.h"

namespace mm {
namespace {

TEST(SharedLock, ReadersShareWritersExclude) {
  SharedLock lock;
  {
    auto a = lock.Read();
    auto b = lock.Read();
    EXPECT_TRUE(a.owns_lock() && b.owns_lock());
  }
  // A reader waits while a write is in progress, and gets in once it is over.
  std::atomic<bool> readerTrying{false}, readerIn{false};
  std::thread reader;
  {
    auto w = lock.Write();
    reader = std::thread([&] {
      readerTrying = true;
      auto r = lock.Read();
      readerIn = true;
    });
    EXPECT_TRUE(test::WaitFor([&] { return readerTrying.load(); }, 10000));
    // A lock that let it through would do so within microseconds of its asking.
    EXPECT_TRUE(test::StaysFalse([&] { return readerIn.load(); }, 300));
  }
  EXPECT_TRUE(test::WaitFor([&] { return readerIn.load(); }, 10000));
  reader.join();
}

}  // namespace
}  // namespace mm
