#pragma once
// A lock that every instance of the program takes before it reads or replaces one of the
// user's small files, so that two instances running at once never lose each other's changes.
// It lives on a lock file beside the file ("NAME.lock", which stays there: removing it would
// let a waiting instance lock a file that the next one no longer sees). Advisory: flock() on
// POSIX, LockFileEx on Windows; both are held per open file, so two objects in one process
// exclude each other as two processes do, and both go when the process dies. Whoever holds
// it only reads or replaces a small file, so waiting for it is short; the system queues the
// waiters, so none of them starves.

#include <filesystem>

namespace mm {

class FileLock {
 public:
  enum class Mode { Shared, Exclusive };  // shared: readers only

  // Waits for the lock of `file`, whose folder must exist.
  FileLock(const std::filesystem::path& file, Mode mode);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // False when the lock file could not be opened or locked (a folder the user cannot write).
  bool Held() const { return held_; }

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int descriptor_ = -1;
#endif
  bool held_ = false;
};

}  // namespace mm
