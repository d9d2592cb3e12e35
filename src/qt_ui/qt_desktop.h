#pragma once
// The desktop as Play and Copy see it, over Qt: the default handler opens a web address, and
// the clipboard takes text as Unicode, converted from the program's code page 936.

#include "form/desktop.h"

namespace mm {

class QtDesktop : public Desktop {
 public:
  void Open(const std::string& target) override;
  bool SetClipboardText(const std::string& text) override;
  // xdg-open, started detached, once xdg-mime names a default application for playlists.
  bool OpenPlaylist(const std::filesystem::path& playlist) override;
  void OpenFolder(const std::filesystem::path& folder) override;
};

}  // namespace mm
