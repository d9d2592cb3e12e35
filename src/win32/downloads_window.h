#pragma once
// The downloads window on Windows: the list of downloads (progress drawn in its cells), the
// buttons under it and the totals line, laid out anew whenever the window's size changes. It
// holds no logic: it shows what the program gives it (DownloadsForm) and hands every click to
// DownloadsEvents. A top-level window of its own, not modal, one instance: closing it hides it.

#include <windows.h>

#include "form/downloads_form.h"
#include "win32/controls.h"
#include "win32/download_list.h"
#include "win32/handles.h"
#include "win32/top_level_window.h"

namespace mm::win {

class DownloadsWindow : public TopLevelWindow, public DownloadsForm {
 public:
  // Client area at 96 dpi when no place is kept.
  static constexpr int kClientWidth = 820;
  static constexpr int kClientHeight = 360;

  DownloadsWindow();  // creates the window and its controls, hidden
  ~DownloadsWindow() override;

  UINT Dpi() const { return dpi_; }

  DownloadsEvents events;

  void Present(const WindowPlace& place) override;
  bool IsPresented() const override;
  // The frame's left and top on the screen, the client area's size; the place it has when
  // restored, while it is minimised.
  WindowPlace Place() const override;
  void ShowRows(const std::vector<download::DownloadRow>& rows) override;
  std::uint64_t ChosenRow() const override;
  void ChooseRow(std::uint64_t id) override;
  void ShowButtons(const DownloadButtons& buttons) override;
  void SetTotals(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::filesystem::path> ChooseFolder(const std::filesystem::path& start) override;

  // The controls, in the order Tab walks them.
  DownloadList list;  // named 下载列表 for screen readers
  Button pauseButton;
  Button cancelButton;
  Button retryButton;
  Button openFolderButton;
  Button clearButton;
  Button downloadAllButton;
  Button changeFolderButton;
  Label totals;

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void CreateControls();
  void WireEvents();
  // Places the controls for the client area's size: the list takes what the rows of buttons
  // and the totals line leave.
  void Layout();
  void ApplyDpi(UINT dpi);
  void Close();

  UINT dpi_ = 96;
  UniqueFont font_;
  bool placed_ = false;
  HWND lastFocus_ = nullptr;  // the control that had the focus when the window lost it
};

}  // namespace mm::win
