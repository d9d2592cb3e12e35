#pragma once
// A desktop that records what Play and Copy hand to it instead of opening anything.

#include <string>
#include <vector>

#include "form/desktop.h"

namespace mm::test {

class RecordingDesktop : public Desktop {
 public:
  void Open(const std::string& target) override { opened.push_back(target); }
  // A busy clipboard takes nothing.
  bool SetClipboardText(const std::string& text) override {
    if (clipboardBusy) return false;
    clipboard.push_back(text);
    return true;
  }
  void OpenFolder(const std::filesystem::path& folder) override { folders.push_back(folder); }
  // A system without a media player takes none.
  bool OpenPlaylist(const std::filesystem::path& playlist) override {
    playlists.push_back(playlist);
    return hasPlayer;
  }
  std::vector<std::filesystem::path> playlists;
  bool hasPlayer = true;
  std::vector<std::string> opened, clipboard;
  std::vector<std::filesystem::path> folders;
  bool clipboardBusy = false;
};

}  // namespace mm::test
