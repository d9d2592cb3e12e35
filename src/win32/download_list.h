#pragma once
// The downloads window's list: one report row per download, each cell in words
// (DownloadCellText), the progress column drawn as a progress bar with its percentage (the
// visual style's own bar, or a plain one while themes are off). The cells are the list's own
// item texts, so a screen reader reads them row by row as in any list view.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/download_manager.h"
#include "program/download_words.h"
#include "win32/controls.h"
#include "win32/handles.h"

namespace mm::win {

// The bar of a progress cell, drawn into `cell` of `dc`: `fraction` from 0 to 1, `text`
// centred over it. `theme` is the PROGRESS class's, or null for the plain bar.
void DrawProgressBar(HDC dc, HTHEME theme, RECT cell, double fraction, const std::wstring& text);

class DownloadList : public ListView {
 public:
  static constexpr int kColumnCount = static_cast<int>(DownloadColumn::Count);

  bool Create(CreateArgs args);
  // The rows in this order. The same downloads in the same order change only the cells whose
  // words changed, so the chosen row and a screen reader's place stay where they are; other
  // downloads are listed anew, with the chosen one chosen again when it is still there.
  void ShowRows(const std::vector<download::DownloadRow>& rows);
  std::uint64_t ChosenRow() const;  // 0 when none is
  // Chooses the row from code: onRowChosen is not raised.
  void ChooseRow(std::uint64_t id);
  // Rows `pixels` high: room for the bar and its text under it.
  void SetRowHeight(int pixels);
  // The user chose another row, or none.
  std::function<void()> onRowChosen;

  bool OnNotify(NMHDR* header, LRESULT& result) override;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void ListAnew(const std::vector<download::DownloadRow>& rows);
  void SetCell(int item, int column, const std::wstring& text);
  LRESULT CustomDraw(NMLVCUSTOMDRAW* draw);
  void DrawProgressCell(HDC dc, int item);

  std::vector<download::DownloadRow> rows_;
  std::wstring headers_[kColumnCount];
  ListColumn columns_[kColumnCount] = {};
  UniqueTheme theme_;
  // A small image list one pixel wide sets the rows' height; the list only borrows it.
  UniqueImageList rowSpacer_;
  bool choosingFromCode_ = false;
};

}  // namespace mm::win
