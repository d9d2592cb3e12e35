#include "search/search_outcome.h"

#include <filesystem>

#include "config/source_config.h"
#include "util/encoding.h"
#include "util/user_directories.h"

namespace mm {

namespace {

// A path as program text. A character code page 936 lacks becomes "?", as in every other
// conversion; the path is only shown.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return Utf8ToAnsi(std::string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string NoSourceConfiguredMessage() {
  const std::filesystem::path config = SourceConfigPath();
  const std::filesystem::path userFolder = UserConfigDirectory();
  if (!userFolder.empty() && config.parent_path() == userFolder) CreateUserDirectories(userFolder);
  std::string message = Gbk("没有配置源站：请在 ") + PathText(config) + Gbk(" 中写入源站");
  const std::filesystem::path example = InstalledExampleConfigPath();
  if (!example.empty()) message += Gbk("\n示例文件：") + PathText(example);
  return message;
}

std::string NoSourceAnsweredMessage() {
  return Gbk("所有源站都没有回应：请检查网络或 ") + PathText(SourceConfigPath()) + Gbk(" 中的源站地址");
}

}  // namespace mm
