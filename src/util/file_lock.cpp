#include "util/file_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace mm {

namespace {

std::filesystem::path LockFileOf(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += ".lock";
  return lock;
}

}  // namespace

#ifdef _WIN32

FileLock::FileLock(const std::filesystem::path& file, Mode mode) {
  HANDLE handle = CreateFileW(LockFileOf(file).wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  handle_ = handle;
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits on a handle opened for synchronous use.
  OVERLAPPED firstByte{};
  held_ = LockFileEx(handle, mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &firstByte) != 0;
}

FileLock::~FileLock() {
  if (handle_ == nullptr) return;
  if (held_) {
    OVERLAPPED firstByte{};
    UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &firstByte);
  }
  CloseHandle(static_cast<HANDLE>(handle_));
}

#else

FileLock::FileLock(const std::filesystem::path& file, Mode mode) {
  const std::filesystem::path lock = LockFileOf(file);
  descriptor_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock() needs no write access: a lock file the user may only read still serves readers.
  if (descriptor_ < 0) descriptor_ = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) return;
  int result;
  while ((result = flock(descriptor_, mode == Mode::Exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
  }
  held_ = result == 0;
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  if (descriptor_ >= 0) close(descriptor_);
}

#endif

}  // namespace mm
