#pragma once
// The user's own settings, apart from the sites' configuration (源站配置.ini, which the program
// never writes): the renderer of the last cast that played, by its UDN (names change and
// repeat), and whether the next episode follows by itself. "settings.ini" in the user's
// configuration folder, a "key=value" line each, rewritten whole (atomically) at every change;
// a missing or damaged file gives the defaults.

#include <filesystem>
#include <mutex>
#include <string>

namespace mm {

class UserSettings {
 public:
  // The settings in `file`; an empty path keeps them in memory only.
  explicit UserSettings(std::filesystem::path file);
  // "settings.ini" in UserConfigDirectory(); empty when there is none.
  static std::filesystem::path DefaultFile();

  std::string LastRenderer();  // empty when no cast has played yet
  void SetLastRenderer(const std::string& udn);
  bool AutoNext();  // on unless the user turned it off
  void SetAutoNext(bool on);

 private:
  void Load();
  void Save();

  std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::string lastRenderer_;
  bool autoNext_ = true;
};

}  // namespace mm
