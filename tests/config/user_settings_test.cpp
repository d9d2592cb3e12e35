// The user's own settings: the renderer used last and the automatic next episode, kept across
// runs in the configuration folder, apart from the sites' configuration; a damaged file gives
// the defaults and is replaced by the next change.
#include <gtest/gtest.h>

#include <fstream>

#include "config/user_settings.h"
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
  EXPECT_FALSE(std::filesystem::exists(folders.ConfigFolder() / "settings.ini.tmp"));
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

}  // namespace
}  // namespace mm::test
