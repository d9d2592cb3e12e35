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
  if (file_.empty()) return memory_;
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

std::string UserSettings::LastRenderer() {
  std::lock_guard lock(mutex_);
  return Current().lastRenderer;
}

void UserSettings::SetLastRenderer(const std::string& udn) {
  const std::string kept = IsUdn(udn) ? udn : std::string();
  std::lock_guard lock(mutex_);
  if (file_.empty()) {
    memory_.lastRenderer = kept;
  } else {
    Store(kLastRenderer, kept);
  }
}

bool UserSettings::AutoNext() {
  std::lock_guard lock(mutex_);
  return Current().autoNext;
}

void UserSettings::SetAutoNext(bool on) {
  std::lock_guard lock(mutex_);
  if (file_.empty()) {
    memory_.autoNext = on;
  } else {
    Store(kAutoNext, on ? "1" : "0");
  }
}

}  // namespace mm
