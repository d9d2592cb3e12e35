#pragma once
// Fresh, still missing, per-user configuration and state folders ($XDG_CONFIG_HOME and
// $XDG_STATE_HOME, on Windows %APPDATA% and %LOCALAPPDATA%, point into a temporary directory) while the object lives, so that no test
// reads the configuration of the person running it or writes into their home.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace mm::test {

class ScopedUserDirectories {
 public:
  ScopedUserDirectories() {
    if (base_.Path().empty()) ADD_FAILURE() << "no temporary directory for the user folders";
  }
  ScopedUserDirectories(const ScopedUserDirectories&) = delete;
  ScopedUserDirectories& operator=(const ScopedUserDirectories&) = delete;

  // The program's folders below them, as UserConfigDirectory() and UserStateDirectory() give.
  std::filesystem::path ConfigFolder() const { return base_.Path() / "config" / "mumian"; }
  std::filesystem::path StateFolder() const { return base_.Path() / "state" / "mumian"; }

 private:
  TemporaryDirectory base_;
#ifdef _WIN32
  ScopedEnvironmentVariable config_{"APPDATA", Utf8(base_.Path() / "config")};
  ScopedEnvironmentVariable state_{"LOCALAPPDATA", Utf8(base_.Path() / "state")};
#else
  ScopedEnvironmentVariable config_{"XDG_CONFIG_HOME", Utf8(base_.Path() / "config")};
  ScopedEnvironmentVariable state_{"XDG_STATE_HOME", Utf8(base_.Path() / "state")};
  // Downloads land in the videos folder unless told otherwise.
  ScopedEnvironmentVariable videos_{"XDG_VIDEOS_DIR", Utf8(base_.Path() / "videos")};
#endif

  static std::string Utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }
};

}  // namespace mm::test
