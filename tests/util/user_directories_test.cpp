/*
 * Tests how the user's configuration, state and download folders are found, how missing folders
 * are created and how a folder is judged writable. On other systems the folders come from the XDG
 * variables, the home folder and the xdg-user-dirs file; on Windows from APPDATA, LOCALAPPDATA and
 * the Videos known folder. Each row sets or unsets its variables through ScopedEnvironmentVariable
 * objects declared inside the loop body, where std::nullopt means unset, and folder creation runs
 * in temporary directories.
 */
#include "util/user_directories.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/read_only_directory.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace mm {
namespace {

using test::ScopedEnvironmentVariable;
using Value = std::optional<std::string>;

// The XDG rule: an absolute variable names the base, anything else means the default below
// the home folder.
TEST(UserDirectoriesTest, FoldersFollowTheXdgVariablesAndTheHomeFolder) {
  struct Row {
    const char* name;
    // Unset (std::nullopt) and empty ("") are separate rows, and both must lead to the default
    // below the home folder.
    Value home, configHome, stateHome;
    std::string config, state;
  };
  const std::vector<Row> rows = {
      {"variables set", "/home/a", "/cfg", "/st", "/cfg/mumian", "/st/mumian"},
      {"variables unset", "/home/a", std::nullopt, std::nullopt, "/home/a/.config/mumian",
       "/home/a/.local/state/mumian"},
      {"variables empty", "/home/a", "", "", "/home/a/.config/mumian",
       "/home/a/.local/state/mumian"},
      {"relative variables are ignored", "/home/a", "cfg", "./st", "/home/a/.config/mumian",
       "/home/a/.local/state/mumian"},
      {"one set, one not", "/home/a", "/cfg", std::nullopt, "/cfg/mumian",
       "/home/a/.local/state/mumian"},
      {"trailing slash", "/home/a/", "/cfg/", std::nullopt, "/cfg/mumian",
       "/home/a/.local/state/mumian"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnvironmentVariable home("HOME", row.home);
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", row.configHome);
    ScopedEnvironmentVariable state("XDG_STATE_HOME", row.stateHome);
    // Both sides are compared after lexically_normal, so a trailing slash in HOME or the variable
    // does not change the result.
    EXPECT_EQ(UserConfigDirectory().lexically_normal(), std::filesystem::path(row.config));
    EXPECT_EQ(UserStateDirectory().lexically_normal(), std::filesystem::path(row.state));
  }
}

#ifndef _WIN32
// Downloads go to 木棉 in the videos folder that xdg-user-dirs names (the variable first).
TEST(UserDirectoriesTest, DownloadsGoToTheVideosFolderOfTheUserDirsFile) {
  struct Row {
    const char* name;
    Value variable;
    const char* userDirs;  // nullptr: no file
    std::string videos;
  };
  // An absolute XDG_VIDEOS_DIR variable wins over the file; in the file, a value must be in double
  // quotes to be read, and "$HOME/" naming the home folder itself counts as no videos folder, so
  // Videos below home is used.
  const std::vector<Row> rows = {
      {"no file", std::nullopt, nullptr, "/home/a/Videos"},
      {"below home", std::nullopt, "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "/home/a/Filme"},
      {"absolute, among others", std::nullopt,
       "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"/srv/video\"\n", "/srv/video"},
      {"a Chinese name", std::nullopt, "XDG_VIDEOS_DIR=\"$HOME/视频\"\n", "/home/a/视频"},
      {"the home folder itself means none", std::nullopt, "XDG_VIDEOS_DIR=\"$HOME/\"\n", "/home/a/Videos"},
      {"not in quotes: not read", std::nullopt, "XDG_VIDEOS_DIR=$HOME/Filme\n", "/home/a/Videos"},
      {"the variable first", "/media/films", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "/media/films"},
      {"a relative variable is ignored", "films", nullptr, "/home/a/Videos"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TemporaryDirectory config;
    // The file goes into the temporary folder that XDG_CONFIG_HOME is set to below, so the lookup
    // reads it instead of the real user's file; the temporary stream closes at the end of the
    // statement, before the lookup.
    if (row.userDirs) std::ofstream(config.Path() / "user-dirs.dirs") << row.userDirs;
    ScopedEnvironmentVariable home("HOME", "/home/a");
    ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", config.Path().string());
    ScopedEnvironmentVariable videos("XDG_VIDEOS_DIR", row.variable);
    EXPECT_EQ(DefaultDownloadDirectory().lexically_normal(),
              (std::filesystem::path(row.videos) / "木棉").lexically_normal());
  }
}

#else
// Windows: 木棉 in the user's Videos known folder.
TEST(UserDirectoriesTest, DownloadsGoToTheVideosKnownFolder) {
  const std::filesystem::path folder = DefaultDownloadDirectory();
  ASSERT_FALSE(folder.empty());
  // The name is compared as a wide string, so the check does not depend on the narrow code page.
  EXPECT_EQ(folder.filename().wstring(), L"\u6728\u68c9");
  EXPECT_TRUE(folder.is_absolute());
}
#endif

TEST(UserDirectoriesTest, WithoutHomeThePasswordDatabaseGivesIt) {
  ScopedEnvironmentVariable home("HOME", std::nullopt);
  ScopedEnvironmentVariable config("XDG_CONFIG_HOME", std::nullopt);
  const std::filesystem::path folder = UserConfigDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_EQ(folder.filename(), "mumian");
  EXPECT_EQ(folder.parent_path().filename(), ".config");
}

#ifdef _WIN32
// Windows: the roaming folder for the configuration, the local one for files the program
// writes; without the variable there is no folder.
TEST(UserDirectoriesTest, FoldersFollowAppDataAndLocalAppData) {
  struct Row {
    const char* name;
    Value appData, localAppData;
    std::filesystem::path config, state;
  };
  // A variable that is not set gives an empty path rather than a fallback; the Chinese user name
  // row checks that non-ASCII paths come through unchanged.
  const std::vector<Row> rows = {
      {"both set", "C:\\Users\\a\\AppData\\Roaming", "C:\\Users\\a\\AppData\\Local",
       L"C:\\Users\\a\\AppData\\Roaming\\mumian", L"C:\\Users\\a\\AppData\\Local\\mumian"},
      {"a user name in Chinese", "C:\\Users\\\u5f20\u4e09\\AppData\\Roaming", std::nullopt,
       L"C:\\Users\\\u5f20\u4e09\\AppData\\Roaming\\mumian", {}},
      {"neither set", std::nullopt, std::nullopt, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnvironmentVariable appData("APPDATA", row.appData);
    ScopedEnvironmentVariable localAppData("LOCALAPPDATA", row.localAppData);
    EXPECT_EQ(UserConfigDirectory(), row.config);
    EXPECT_EQ(UserStateDirectory(), row.state);
  }
}
#endif

TEST(UserDirectoriesTest, CreatesMissingFoldersForTheUserOnly) {
  test::TemporaryDirectory base;
  const std::filesystem::path deep = base.Path() / "home" / ".local" / "state" / "mumian";
  ASSERT_TRUE(CreateUserDirectories(deep));
  // Walks from the deepest folder up to, but not including, the base, checking that every level
  // that was created grants all rights to the owner and none to group or others.
  for (std::filesystem::path p = deep; p != base.Path(); p = p.parent_path()) {
    SCOPED_TRACE(p.string());
    EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
  }
  // Calling it again on folders that already exist still reports success.
  EXPECT_TRUE(CreateUserDirectories(deep));  // an existing folder is fine

  // A folder the user already has keeps its permissions.
  std::filesystem::permissions(base.Path(), std::filesystem::perms(0755));
  ASSERT_TRUE(CreateUserDirectories(base.Path() / "new"));
  // The existing base folder was set to 0755 just before, and must keep exactly that after a child
  // is created in it.
  EXPECT_EQ(std::filesystem::status(base.Path()).permissions(), std::filesystem::perms(0755));

  // A file where a folder should be: nothing to create, and false.
  ASSERT_TRUE(base.WriteFile("file", "x"));
  EXPECT_FALSE(CreateUserDirectories(base.Path() / "file" / "mumian"));
  // An empty path is refused as well.
  EXPECT_FALSE(CreateUserDirectories({}));
}

// IsWritableDirectory is true only for an existing directory: a missing path, a regular file and
// an empty path all give false.
TEST(UserDirectoriesTest, WritableDirectory) {
  test::TemporaryDirectory base;
  ASSERT_TRUE(base.WriteFile("file", "x"));
  EXPECT_TRUE(IsWritableDirectory(base.Path()));
  EXPECT_FALSE(IsWritableDirectory(base.Path() / "missing"));
  EXPECT_FALSE(IsWritableDirectory(base.Path() / "file"));
  EXPECT_FALSE(IsWritableDirectory({}));
}

TEST(UserDirectoriesTest, ReadOnlyDirectoryIsNotWritable) {
  test::TemporaryDirectory base;
  std::filesystem::create_directory(base.Path() / "locked");
  test::ReadOnlyDirectory locked(base.Path() / "locked");
  // If the helper could not make the folder read-only here, the test is skipped and reports why,
  // rather than failing.
  if (!locked.Ok()) GTEST_SKIP() << "cannot make a read-only directory here: " << locked.Failure();
  EXPECT_FALSE(IsWritableDirectory(base.Path() / "locked"));
  // The parent stays writable, so the check judges the folder it is given and not the folder that
  // holds it.
  EXPECT_TRUE(IsWritableDirectory(base.Path()));
}

}  // namespace
}  // namespace mm
