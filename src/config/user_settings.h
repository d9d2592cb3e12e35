#pragma once
// The user's own settings, apart from the sites' configuration (源站配置.ini, which the program
// never writes): the renderer of the last cast that played, by its UDN (names change and
// repeat), and whether the next episode follows by itself. "settings.ini" in the user's
// configuration folder, a "key=value" line each; a missing or damaged file gives the defaults.
// Instances of the program running at once share the file: every read takes it as it is now,
// and a change rewrites only its own key's line of the file as it is now, under the file's
// lock (ChangeSharedSmallFile), keeping every other line.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace mm {

class UserSettings {
 public:
  // The settings in `file`; an empty path keeps them in memory only.
  explicit UserSettings(std::filesystem::path file);
  // "settings.ini" in UserConfigDirectory(); empty when there is none.
  static std::filesystem::path DefaultFile();

  std::string LastRenderer();  // empty when no cast has played yet
  // A UDN the file could not give back (not printable ASCII) forgets the last renderer.
  void SetLastRenderer(const std::string& udn);
  bool AutoNext();  // on unless the user turned it off
  void SetAutoNext(bool on);

  // The folder downloads go to; empty when the user has chosen none.
  std::filesystem::path DownloadFolder();
  void SetDownloadFolder(const std::filesystem::path& folder);
  int DownloadConnections();  // per download, 1-16 (8 unless the file says otherwise)
  int DownloadsAtOnce();      // 1-4 (2 unless the file says otherwise)
  // Where the downloads window was: "left,top,width,height"; empty when it never was.
  std::string DownloadsWindow();
  void SetDownloadsWindow(const std::string& place);

  struct Values {
    std::string lastRenderer;
    bool autoNext = true;
    std::string downloadFolder;  // UTF-8
    int downloadConnections = 8;
    int downloadsAtOnce = 2;
    std::string downloadsWindow;
  };
  Values All();

 private:
  Values Current();
  void Store(std::string_view key, const std::string& value);
  void Change(std::string_view key, const std::string& value);

  std::filesystem::path file_;
  std::mutex mutex_;
  std::string memory_;  // the settings' text when there is no file
};

}  // namespace mm
