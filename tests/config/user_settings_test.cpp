// The user's own settings: the renderer used last and the automatic next episode, kept across
// runs in the configuration folder, apart from the sites' configuration, and shared by
// instances of the program; a damaged file gives the defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "config/user_settings.h"
#include "support/child_process.h"
#include "support/scoped_user_directories.h"
#include "support/temporary_directory.h"

namespace mm::test {
namespace {

TEST(UserSettingsTest, KeptAcrossRunsInTheConfigurationFolder) {
  ScopedUserDirectories folders;
  EXPECT_EQ(UserSettings::DefaultFile(), folders.ConfigFolder() / "settings.ini");
  {
    UserSettings settings(UserSettings::DefaultFile());
    EXPECT_EQ(settings.LastRenderer(), "");
    EXPECT_TRUE(settings.AutoNext()) << "on by default";
    settings.SetLastRenderer("4d696e69-0000-0000-0000-000000000001");
    settings.SetAutoNext(false);
  }
  UserSettings again(UserSettings::DefaultFile());
  EXPECT_EQ(again.LastRenderer(), "4d696e69-0000-0000-0000-000000000001");
  EXPECT_FALSE(again.AutoNext());
  for (const auto& entry : std::filesystem::directory_iterator(folders.ConfigFolder())) {
    EXPECT_TRUE(entry.path().filename() == "settings.ini" || entry.path().extension() == ".lock")
        << "left behind: " << entry.path();
  }
  EXPECT_FALSE(std::filesystem::exists(folders.ConfigFolder() / "源站配置.ini")) << "the sites' file is not ours";
}

TEST(UserSettingsTest, ADamagedFileGivesTheDefaults) {
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"binary", std::string("\0\xff\x01last_renderer=\x01", 18)},
      {"a UDN with blanks and controls", "last_renderer=a b\x01\nauto_next=2\n"},
      {"no equals signs", "last_renderer\nauto_next\n"},
      {"too large", std::string(100 * 1024, 'x')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory folder;
    const auto file = folder.Path() / "settings.ini";
    std::ofstream(file, std::ios::binary) << row.bytes;
    UserSettings settings(file);
    EXPECT_EQ(settings.LastRenderer(), "");
    EXPECT_TRUE(settings.AutoNext());
    settings.SetLastRenderer("uuid-1");
    EXPECT_EQ(UserSettings(file).LastRenderer(), "uuid-1");
  }
}

// The downloads' settings: the folder as the user chose it (any letters), the limits within
// their ranges, the window's place; a value out of range is the default.
TEST(UserSettingsTest, DownloadSettingsKeepTheFolderAndBoundTheLimits) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "settings.ini";
  {
    UserSettings settings(file);
    EXPECT_EQ(settings.DownloadFolder(), std::filesystem::path());
    EXPECT_EQ(settings.DownloadConnections(), 8);
    EXPECT_EQ(settings.DownloadsAtOnce(), 2);
    settings.SetDownloadFolder(std::filesystem::path(u8"/媒体/电视剧 (2024)"));
    settings.SetDownloadsWindow("10,20,800,300");
    settings.SetDownloadFolder(std::filesystem::path("/a\nb"));  // a line break is never written
  }
  UserSettings again(file);
  EXPECT_EQ(again.DownloadFolder(), std::filesystem::path(u8"/媒体/电视剧 (2024)"));
  EXPECT_EQ(again.DownloadsWindow(), "10,20,800,300");
  const struct {
    const char* lines;
    int connections, atOnce;
  } rows[] = {
      {"download_connections=16\ndownloads_at_once=4\n", 16, 4},
      {"download_connections=1\ndownloads_at_once=1\n", 1, 1},
      {"download_connections=17\ndownloads_at_once=5\n", 8, 2},
      {"download_connections=0\ndownloads_at_once=-1\n", 8, 2},
      {"download_connections=abc\ndownloads_at_once=\n", 8, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    std::ofstream(file, std::ios::binary) << "[mumian]\n" << row.lines;
    UserSettings settings(file);
    EXPECT_EQ(settings.DownloadConnections(), row.connections);
    EXPECT_EQ(settings.DownloadsAtOnce(), row.atOnce);
  }
}

// A change touches its own line: what the other lines say (another instance's setting, a key
// of a newer program, a comment) stays as it was.
TEST(UserSettingsTest, AChangeKeepsEveryOtherLine) {
  const struct {
    const char* name;
    std::string before, after;
  } rows[] = {
      {"what today's program writes", "[mumian]\nlast_renderer=uuid-1\nauto_next=1\n",
       "[mumian]\nlast_renderer=uuid-1\nauto_next=0\n"},
      {"no file yet", "", "[mumian]\nauto_next=0\n"},
      {"keys it does not know, and a comment", "[mumian]\n; mine\nvolume=5\nauto_next=1\nlast_renderer=u\n",
       "[mumian]\n; mine\nvolume=5\nauto_next=0\nlast_renderer=u\n"},
      {"the key missing", "[mumian]\nlast_renderer=u", "[mumian]\nlast_renderer=u\nauto_next=0\n"},
      {"the key twice", "[mumian]\nauto_next=1\nx=1\nauto_next=1\n", "[mumian]\nauto_next=0\nx=1\n"},
      {"Windows line ends", "[mumian]\r\nauto_next = 1\r\nlast_renderer=u\r\n",
       "[mumian]\r\nauto_next=0\r\nlast_renderer=u\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory folder;
    const auto file = folder.Path() / "settings.ini";
    if (!row.before.empty()) std::ofstream(file, std::ios::binary) << row.before;
    UserSettings(file).SetAutoNext(false);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), row.after);
  }
}

// Two instances of the program share the file: each one's change survives the other's, and
// each sees the other's.
TEST(UserSettingsTest, TwoInstancesKeepEachOthersChanges) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "settings.ini";
  UserSettings first(file), second(file);
  EXPECT_TRUE(first.AutoNext());
  EXPECT_EQ(second.LastRenderer(), "");
  first.SetLastRenderer("uuid-1");
  second.SetAutoNext(false);
  EXPECT_EQ(second.LastRenderer(), "uuid-1");
  EXPECT_FALSE(first.AutoNext());
  first.SetAutoNext(true);
  second.SetLastRenderer("uuid-2");
  UserSettings third(file);
  EXPECT_EQ(third.LastRenderer(), "uuid-2");
  EXPECT_TRUE(third.AutoNext());
}

constexpr int kRacingChanges = 200;  // even: the auto-next writer ends with it off

TEST(UserSettingsTest, RacingInstancesLoseNothing) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "settings.ini";
  {
    std::jthread renderer([&] {
      UserSettings settings(file);
      for (int i = 0; i < kRacingChanges; ++i) settings.SetLastRenderer("uuid-" + std::to_string(i));
    });
    std::jthread autoNext([&] {
      UserSettings settings(file);
      for (int i = 0; i < kRacingChanges; ++i) settings.SetAutoNext(i % 2 == 0);
    });
  }
  UserSettings after(file);
  EXPECT_EQ(after.LastRenderer(), "uuid-" + std::to_string(kRacingChanges - 1));
  EXPECT_FALSE(after.AutoNext());
}

TEST(UserSettingsTest, RacingProgramsLoseNothing) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "settings.ini";
  const std::string count = std::to_string(kRacingChanges);
  EXPECT_TRUE(StoreWritersRaced({{"renderer", file.string(), "uuid-", count}, {"auto-next", file.string(), "-", count}}));
  UserSettings after(file);
  EXPECT_EQ(after.LastRenderer(), "uuid-" + std::to_string(kRacingChanges - 1));
  EXPECT_FALSE(after.AutoNext());
}

}  // namespace
}  // namespace mm::test
