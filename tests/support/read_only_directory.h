#pragma once
// Makes a directory read-only for this process while the object lives, as an installed
// program's folder is for its user. An ordinary user gets permissions 0555. Root writes through
// permissions, so for root the directory becomes a read-only bind mount of itself, inside a
// mount namespace of this thread's own that no other process sees.
//
// Ok() says whether the directory really refuses writes now; a test skips when it cannot.
//
// Windows: a test under Wine runs as the Unix user who started Wine (root in the test
// namespace), and Wine does not enforce Windows access rights, so there is no way to take write
// access away; Ok() is false there.

#ifdef _WIN32

#include <filesystem>
#include <string>

namespace mm::test {

class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(const std::filesystem::path&) {}
  bool Ok() const { return false; }
  const std::string& Failure() const { return failure_; }

 private:
  std::string failure_ = "no read-only folder for a Windows process under Wine";
};

}  // namespace mm::test

#else

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>

namespace mm::test {

class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(std::filesystem::path directory) : directory_(std::move(directory)) {
    if (geteuid() != 0) {
      if (chmod(directory_.c_str(), 0555) != 0) {
        failure_ = std::string("chmod: ") + std::strerror(errno);
        return;
      }
      changedMode_ = true;
    } else {
      if (!EnterPrivateMountNamespace()) return;
      const char* path = directory_.c_str();
      if (mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
        failure_ = std::string("bind mount: ") + std::strerror(errno);
        return;
      }
      mounted_ = true;
      if (mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        failure_ = std::string("read-only remount: ") + std::strerror(errno);
        return;
      }
    }
    if (access(directory_.c_str(), W_OK) == 0) failure_ = "the directory is still writable";
  }
  ~ReadOnlyDirectory() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
    if (changedMode_) chmod(directory_.c_str(), 0700);
  }
  ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
  ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

  bool Ok() const { return failure_.empty(); }
  // Why the directory could not be made read-only.
  const std::string& Failure() const { return failure_; }

 private:
  bool EnterPrivateMountNamespace() {
    // Once is enough: later calls find the thread in its own namespace already.
    static thread_local bool entered = false;
    if (entered) return true;
    if (unshare(CLONE_NEWNS) != 0) {
      failure_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      return false;
    }
    // Nothing mounted here may reach the machine's own mount table.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      failure_ = std::string("private mounts: ") + std::strerror(errno);
      return false;
    }
    entered = true;
    return true;
  }

  std::filesystem::path directory_;
  std::string failure_;
  bool changedMode_ = false;
  bool mounted_ = false;
};

}  // namespace mm::test

#endif
