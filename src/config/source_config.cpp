#include "config/source_config.h"

#include <system_error>

#include "util/encoding.h"
#include "util/ini_file.h"
#include "util/program_directory.h"
#include "util/text.h"
#include "util/user_directories.h"

namespace mm {

namespace {

// Section and key names are program text (code page 936), as the file's text is once read.
std::string ReadConfigValue(const std::string& section, const std::string& key) {
  return ReadIniString(SourceConfigPath(), section, key);
}

// The file name is UTF-8 on Linux; on Windows the path converts it to the wide form.
const std::filesystem::path& ConfigFileName() {
  static const std::filesystem::path name(u8"源站配置.ini");
  return name;
}

}  // namespace

std::filesystem::path SourceConfigPath() {
  const std::filesystem::path& name = ConfigFileName();
  std::filesystem::path beside = ProgramDirectory() / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
  std::filesystem::path userFolder = UserConfigDirectory();
  return userFolder.empty() ? beside : userFolder / name;
}

std::filesystem::path InstalledExampleConfigPath() {
#ifdef _WIN32
  return {};
#else
  // Relative to the executable, so that any prefix (/usr, /usr/local, a staged install) finds
  // its own example.
  const std::filesystem::path example =
      (ProgramDirectory().parent_path() / "share" / "doc" / "mumian" / ConfigFileName()).lexically_normal();
  std::error_code ec;
  return std::filesystem::is_regular_file(example, ec) ? example : std::filesystem::path();
#endif
}

int ReadSourceCount() { return ToInteger(ReadConfigValue(Gbk("源站配置"), Gbk("数量"))); }

SourceSite ReadSourceSite(int number) {
  std::string line = ReadConfigValue(Gbk("源站"), std::to_string(number));
  return SourceSite{TextBefore(line, "|"), TextAfterLast(line, "|")};
}

std::string ReadParsePrefix() { return ReadConfigValue(Gbk("源站配置"), Gbk("解析地址")); }

}  // namespace mm
