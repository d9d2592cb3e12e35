#pragma once
// The seam between the downloads list's logic and the downloads window. The window shows the
// rows it is given (numbers and states; DownloadCellText words them) and raises DownloadsEvents;
// what every button does, and when it may be pressed, is decided by the program.
//
// Everything crossing this seam is program text (code page 936), and every call comes on the
// window thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "download/download_manager.h"

namespace mm {

// A window's place on the screen: its frame's left and top, its client area's size.
struct WindowPlace {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const WindowPlace&) const = default;
};

// The buttons that act on the chosen row, and the one that clears finished rows.
struct DownloadButtons {
  std::string pauseCaption;  // 暂停, or 继续 for a paused row
  bool pauseEnabled = false, cancelEnabled = false, retryEnabled = false, clearEnabled = false;
  bool operator==(const DownloadButtons&) const = default;
};

struct DownloadsEvents {
  std::function<void()> pauseClicked;         // 暂停/继续
  std::function<void()> cancelClicked;        // 取消
  std::function<void()> retryClicked;         // 重试
  std::function<void()> openFolderClicked;    // 打开文件夹
  std::function<void()> clearClicked;         // 清除已完成
  std::function<void()> downloadAllClicked;   // 下载全部集数
  std::function<void()> changeFolderClicked;  // 更改目录…
  std::function<void()> rowChosen;            // the user chose another row
  std::function<void(WindowPlace)> closed;    // the user closed the window, which was there
};

class DownloadsForm {
 public:
  virtual ~DownloadsForm() = default;
  // Shows the window (the first time at `place` when it has a size), in front of the others.
  virtual void Present(const WindowPlace& place) = 0;
  virtual bool IsPresented() const = 0;
  virtual WindowPlace Place() const = 0;
  // The list's rows, in this order; the chosen row stays chosen when it is still there.
  virtual void ShowRows(const std::vector<download::DownloadRow>& rows) = 0;
  virtual std::uint64_t ChosenRow() const = 0;  // the chosen row's id; 0 when none is
  virtual void ChooseRow(std::uint64_t id) = 0;
  virtual void ShowButtons(const DownloadButtons& buttons) = 0;
  virtual void SetTotals(const std::string& text) = 0;
  // A question with 是 and 否, modal over the downloads window; true for 是.
  virtual bool Confirm(const std::string& text) = 0;
  // The system's folder dialog, opened at `start`; nothing when the user cancels.
  virtual std::optional<std::filesystem::path> ChooseFolder(const std::filesystem::path& start) = 0;
};

}  // namespace mm
