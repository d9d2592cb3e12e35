#include "config/user_settings.h"

#include <algorithm>

#include "util/small_file.h"
#include "util/text.h"
#include "util/user_directories.h"

namespace mm {

namespace {
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
constexpr std::string_view kSection = "[mumian]";
constexpr std::string_view kLastRenderer = "last_renderer", kAutoNext = "auto_next";
// The downloads: their folder (UTF-8, as a user would write it), connections per download,
// downloads at once, and where the downloads window was.
constexpr std::string_view kDownloadFolder = "下载目录", kDownloadConnections = "download_connections",
                           kDownloadsAtOnce = "downloads_at_once", kDownloadsWindow = "downloads_window";

// A whole number from `low` to `high`, else `fallback`.
int NumberIn(std::string_view value, int low, int high, int fallback) {
  if (value.empty() || value.size() > 3 || !AllDigits(value)) return fallback;
  const int number = ToInteger(value);
  return number >= low && number <= high ? number : fallback;
}

// A UDN is printable ASCII; anything else is not one of ours.
bool IsUdn(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// The key of a "key = value" line (a "\r" before its "\n" aside); empty for any other line.
std::string KeyOf(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals == std::string_view::npos ? std::string() : Trim(line.substr(0, equals));
}

UserSettings::Values ReadValues(std::string_view bytes) {
  UserSettings::Values values;
  for (std::string_view line : FileLines(bytes)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string key = KeyOf(line);
    if (key.empty()) continue;
    const std::string value = Trim(line.substr(line.find('=') + 1));
    if (key == kLastRenderer && IsUdn(value)) {
      values.lastRenderer = value;
    } else if (key == kAutoNext && (value == "0" || value == "1")) {
      values.autoNext = value == "1";
    } else if (key == kDownloadFolder) {
      values.downloadFolder = value;
    } else if (key == kDownloadConnections) {
      values.downloadConnections = NumberIn(value, 1, 16, values.downloadConnections);
    } else if (key == kDownloadsAtOnce) {
      values.downloadsAtOnce = NumberIn(value, 1, 4, values.downloadsAtOnce);
    } else if (key == kDownloadsWindow) {
      values.downloadsWindow = value;
    }
  }
  return values;
}

// `bytes` with `key` set to `value`: the key's first line replaced and any later ones dropped
// (the reader takes the last), or a line added; every other line as it was.
std::string WithKey(std::string_view bytes, std::string_view key, std::string_view value) {
  const std::string setting = std::string(key) + "=" + std::string(value);
  std::string result;
  bool set = false;
  for (std::string_view line : FileLines(bytes)) {
    const bool carriageReturn = !line.empty() && line.back() == '\r';
    if (KeyOf(carriageReturn ? line.substr(0, line.size() - 1) : line) != key) {
      result.append(line).append("\n");
    } else if (!set) {
      result.append(setting).append(carriageReturn ? "\r\n" : "\n");
      set = true;
    }
  }
  if (result.empty()) result.append(kSection).append("\n");
  if (!set) result.append(setting).append("\n");
  return result;
}

}  // namespace

UserSettings::UserSettings(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserSettings::DefaultFile() {
  std::filesystem::path folder = UserConfigDirectory();
  return folder.empty() ? folder : folder / "settings.ini";
}

UserSettings::Values UserSettings::Current() {
  if (file_.empty()) return ReadValues(memory_);
  const SmallFileContent content = ReadSharedSmallFile(file_, kMaxSettingsBytes);
  return content.state == SmallFileContent::State::Read ? ReadValues(content.bytes) : Values{};
}

void UserSettings::Store(std::string_view key, const std::string& value) {
  ChangeSharedSmallFile(file_, kMaxSettingsBytes, [&](const SmallFileContent& now) -> std::optional<std::string> {
    using State = SmallFileContent::State;
    // Too large to be ours: kept aside rather than lost. One that cannot be read stays.
    if (now.state == State::Unreadable || (now.state == State::TooLarge && !SetFileAside(file_))) return std::nullopt;
    const std::string before = now.state == State::Read ? now.bytes : std::string();
    std::string after = WithKey(before, key, value);
    if (after == before) return std::nullopt;
    return after;
  });
}

void UserSettings::Change(std::string_view key, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (file_.empty()) {
    memory_ = WithKey(memory_, key, value);
  } else {
    Store(key, value);
  }
}

UserSettings::Values UserSettings::All() {
  std::lock_guard lock(mutex_);
  return Current();
}

std::string UserSettings::LastRenderer() { return All().lastRenderer; }

// A UDN the file could not give back is not kept.
void UserSettings::SetLastRenderer(const std::string& udn) { Change(kLastRenderer, IsUdn(udn) ? udn : std::string()); }

bool UserSettings::AutoNext() { return All().autoNext; }
void UserSettings::SetAutoNext(bool on) { Change(kAutoNext, on ? "1" : "0"); }

std::filesystem::path UserSettings::DownloadFolder() {
  const std::string folder = All().downloadFolder;
  return std::filesystem::path(std::u8string(folder.begin(), folder.end()));
}

void UserSettings::SetDownloadFolder(const std::filesystem::path& folder) {
  const std::u8string utf8 = folder.u8string();
  // A line break in a folder name would end the line: such a folder is not kept.
  const std::string value(utf8.begin(), utf8.end());
  if (value.find_first_of("\r\n") == std::string::npos) Change(kDownloadFolder, value);
}

int UserSettings::DownloadConnections() { return All().downloadConnections; }
int UserSettings::DownloadsAtOnce() { return All().downloadsAtOnce; }
std::string UserSettings::DownloadsWindow() { return All().downloadsWindow; }

void UserSettings::SetDownloadsWindow(const std::string& place) {
  if (place.find_first_of("\r\n") == std::string::npos) Change(kDownloadsWindow, place);
}

}  // namespace mm
