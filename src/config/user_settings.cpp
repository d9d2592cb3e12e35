#include "config/user_settings.h"

#include <algorithm>

#include "util/small_file.h"
#include "util/text.h"
#include "util/user_directories.h"

namespace mm {

namespace {
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
constexpr std::string_view kSection = "[mumian]";
}  // namespace

UserSettings::UserSettings(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserSettings::DefaultFile() {
  std::filesystem::path folder = UserConfigDirectory();
  return folder.empty() ? folder : folder / "settings.ini";
}

void UserSettings::Load() {
  if (loaded_) return;
  loaded_ = true;
  if (file_.empty()) return;
  const std::optional<std::string> bytes = ReadSmallFile(file_, kMaxSettingsBytes);
  if (!bytes) return;
  for (std::string line : Split(*bytes, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
    // A UDN is printable ASCII; anything else is not one of ours.
    if (key == "last_renderer" && std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
      lastRenderer_ = value;
    } else if (key == "auto_next" && (value == "0" || value == "1")) {
      autoNext_ = value == "1";
    }
  }
}

void UserSettings::Save() {
  if (file_.empty()) return;
  ReplaceFileAtomically(file_, std::string(kSection) + "\nlast_renderer=" + lastRenderer_ +
                                   "\nauto_next=" + (autoNext_ ? "1" : "0") + "\n");
}

std::string UserSettings::LastRenderer() {
  std::lock_guard lock(mutex_);
  Load();
  return lastRenderer_;
}

void UserSettings::SetLastRenderer(const std::string& udn) {
  std::lock_guard lock(mutex_);
  Load();
  if (lastRenderer_ == udn) return;
  lastRenderer_ = udn;
  Save();
}

bool UserSettings::AutoNext() {
  std::lock_guard lock(mutex_);
  Load();
  return autoNext_;
}

void UserSettings::SetAutoNext(bool on) {
  std::lock_guard lock(mutex_);
  Load();
  if (autoNext_ == on) return;
  autoNext_ = on;
  Save();
}

}  // namespace mm
