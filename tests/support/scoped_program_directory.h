#pragma once
// A fresh temporary directory that stands in for the program's own directory (where the
// configuration file and the episode files lie) while the object lives; the real one comes
// back, and the directory goes with everything in it, when it is destroyed. The per-user
// folders the program falls back to are fresh temporary ones too.

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "support/scoped_user_directories.h"
#include "support/temporary_directory.h"
#include "util/program_directory.h"

namespace mm::test {

class ScopedProgramDirectory {
 public:
  ScopedProgramDirectory() {
    if (dir_.Path().empty()) {
      ADD_FAILURE() << "no temporary directory for the program directory";
      return;
    }
    OverrideProgramDirectory(dir_.Path());
  }
  ~ScopedProgramDirectory() { OverrideProgramDirectory({}); }
  ScopedProgramDirectory(const ScopedProgramDirectory&) = delete;
  ScopedProgramDirectory& operator=(const ScopedProgramDirectory&) = delete;

  const std::filesystem::path& Path() const { return dir_.Path(); }
  const ScopedUserDirectories& User() const { return user_; }
  bool WriteFile(const std::filesystem::path& name, std::string_view bytes) const {
    return dir_.WriteFile(name, bytes);
  }

 private:
  ScopedUserDirectories user_;
  TemporaryDirectory dir_;
};

}  // namespace mm::test
