#pragma once
// The desktop of the Windows program: the shell's "open" hands a web address to the user's
// browser, and the clipboard takes the text as Unicode (CF_UNICODETEXT), so any reader gets the
// Chinese right whatever its ANSI code page. The Win32 window gives this to Play and Copy.

#include <windows.h>

#include <string>

#include "form/desktop.h"

namespace mm {

class Win32Desktop : public Desktop {
 public:
  // `owner` owns what the program puts on the clipboard: the main window. Without one, the
  // desktop makes a message-only window of its own for it.
  explicit Win32Desktop(HWND owner = nullptr);
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  // Only http and https addresses are opened: anything else (a file, a program) would be run
  // by the shell.
  void Open(const std::string& target) override;
  // Another program may hold the clipboard open for a moment: opening it is retried for about
  // 200 ms, then the copy fails.
  bool SetClipboardText(const std::string& text) override;
  // The application .m3u files are opened with (AssocQueryStringW), through ShellExecuteW.
  bool OpenPlaylist(const std::filesystem::path& playlist) override;
  // Explorer, on the folder.
  void OpenFolder(const std::filesystem::path& folder) override;

 private:
  HWND owner_;
  HWND ownWindow_ = nullptr;
};

}  // namespace mm
