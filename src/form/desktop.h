#pragma once
// The two things Play and Copy hand to the desktop: opening a target with its default handler
// and putting text on the clipboard. The window provides the real one; tests record the calls.

#include <filesystem>
#include <string>

namespace mm {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Opens `target` (program text) with the desktop's default handler, as the shell's "open"
  // verb would; the result is not examined by the program.
  virtual void Open(const std::string& target) = 0;
  // Replaces the clipboard content with `text` (program text); readers get it as Unicode.
  // False when the clipboard did not take it (another program holds it, or there is none).
  virtual bool SetClipboardText(const std::string& text) = 0;
  // Opens the playlist file `playlist` (.m3u) with the application the system names for
  // playlists, the computer's media player, without waiting for it. False when the system
  // names none.
  virtual bool OpenPlaylist(const std::filesystem::path& playlist) = 0;
  // Shows `folder` in the system's file manager (Explorer, the desktop's own).
  virtual void OpenFolder(const std::filesystem::path& folder) = 0;
};

}  // namespace mm
