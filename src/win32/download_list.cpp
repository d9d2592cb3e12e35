/*
 * Shows the downloads as a list view whose progress column is drawn as a bar. rows_ holds a copy
 * of the last rows shown, and the custom-draw and selection code index it by item position.
 * ShowRows either updates the cells in place, when the same ids come in the same order, or
 * rebuilds the list through ListAnew; a rebuild restores the selected row by its id. SetCell
 * writes only texts that differ. choosingFromCode_ keeps onRowChosen for changes the user makes.
 */
#include "win32/download_list.h"

#include <commctrl.h>
#include <vsstyle.h>

#include <algorithm>
#include <cmath>

#include "win32/wide_text.h"

namespace mm::win {

namespace {

constexpr int kProgressColumn = static_cast<int>(DownloadColumn::Progress);
// Widths at 96 dpi, as the window first opens.
constexpr int kColumnWidths[DownloadList::kColumnCount] = {260, 150, 130, 90, 90, 80};

// The four-iterator std::equal also compares the lengths, so the two lists match only when they
// have the same ids in the same order.
bool SameDownloads(const std::vector<download::DownloadRow>& a, const std::vector<download::DownloadRow>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const download::DownloadRow& x, const download::DownloadRow& y) { return x.id == y.id; });
}

// The speed, time-left and size columns are right-aligned in Create, so their digits line up.
bool IsNumberColumn(int column) {
  const auto kind = static_cast<DownloadColumn>(column);
  return kind == DownloadColumn::Speed || kind == DownloadColumn::TimeLeft || kind == DownloadColumn::Size;
}

std::wstring CellText(const download::DownloadRow& row, int column) {
  return ToWide(DownloadCellText(row, static_cast<DownloadColumn>(column)));
}

// `text` centred in `box` in `color`, only where `clip` is.
void DrawCentredText(HDC dc, const std::wstring& text, RECT box, const RECT& clip, COLORREF color) {
  // SaveDC and RestoreDC undo the clip, text colour and background mode, so the caller's DC comes
  // back unchanged.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  RestoreDC(dc, saved);
}

}  // namespace

void DrawProgressBar(HDC dc, HTHEME theme, RECT cell, double fraction, const std::wstring& text) {
  // The fraction is clamped, so 1.3 draws a full bar and -0.2 draws an empty one.
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (theme) {
    DrawThemeBackground(theme, dc, PP_BAR, 0, &cell, nullptr);
    RECT inner = cell;
    // The fill goes inside the themed bar's border, not over it.
    GetThemeBackgroundContentRect(theme, dc, PP_BAR, 0, &cell, &inner);
    // The fill is rounded to whole pixels: a 100-pixel inner width at 0.375 gives lround(37.5) =
    // 38.
    inner.right = inner.left + static_cast<int>(std::lround((inner.right - inner.left) * fraction));
    if (inner.right > inner.left) DrawThemeBackground(theme, dc, PP_FILL, PBFS_NORMAL, &inner, nullptr);
    DrawCentredText(dc, text, cell, cell, GetSysColor(COLOR_WINDOWTEXT));
    return;
  }
  // A frame, the done part in the selection colour; the text reads in either colour.
  FillRect(dc, &cell, GetSysColorBrush(COLOR_WINDOW));
  FrameRect(dc, &cell, GetSysColorBrush(COLOR_BTNSHADOW));
  RECT done = cell;
  InflateRect(&done, -1, -1);
  done.right = done.left + static_cast<int>(std::lround((done.right - done.left) * fraction));
  if (done.right > done.left) FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
  RECT rest = cell;
  rest.left = std::max(done.right, cell.left);
  // The text is drawn twice, each time clipped to one part: it is light over the filled part and
  // dark over the rest. At 0.5, each half of the text takes the colour of the part it lies over.
  DrawCentredText(dc, text, cell, done, GetSysColor(COLOR_HIGHLIGHTTEXT));
  DrawCentredText(dc, text, cell, rest, GetSysColor(COLOR_WINDOWTEXT));
}

bool DownloadList::Create(CreateArgs args) {
  for (int c = 0; c < kColumnCount; ++c) {
    // The header texts live in members, because ListColumn keeps only a pointer and ListView keeps
    // a pointer to columns_.
    headers_[c] = ToWide(DownloadColumnHeader(static_cast<DownloadColumn>(c)));
    columns_[c] = {headers_[c].c_str(), kColumnWidths[c]};
  }
  // With shared image lists the list does not destroy the row spacer, so rowSpacer_ owns it.
  args.style |= LVS_SHAREIMAGELISTS;
  if (!ListView::Create(std::move(args), columns_, kColumnCount)) return false;
  // This clears the grid lines that ListView::Create turned on.
  ListView_SetExtendedListViewStyleEx(hwnd(), LVS_EX_GRIDLINES, 0);
  for (int c = 0; c < kColumnCount; ++c) {
    if (!IsNumberColumn(c)) continue;
    LVCOLUMNW column{};
    column.mask = LVCF_FMT;
    column.fmt = LVCFMT_RIGHT;
    ListView_SetColumn(hwnd(), c, &column);
  }
  // When themes are off, the handle is null and DrawProgressBar uses its plain drawing.
  theme_.reset(OpenThemeData(hwnd(), L"PROGRESS"));
  return true;
}

void DownloadList::SetRowHeight(int pixels) {
  // A small image list 1 pixel wide and `pixels` tall sets the row height; anything below 1
  // becomes 1.
  UniqueImageList spacer(ImageList_Create(1, std::max(pixels, 1), ILC_COLOR32, 0, 1));
  ListView_SetImageList(hwnd(), spacer.get(), LVSIL_SMALL);
  rowSpacer_ = std::move(spacer);  // the list holds the new one before the old one goes
}

void DownloadList::ShowRows(const std::vector<download::DownloadRow>& rows) {
  // Any change in the ids or their order rebuilds the list; otherwise only the texts that changed
  // are written.
  if (!SameDownloads(rows_, rows)) {
    ListAnew(rows);
    return;
  }
  rows_ = rows;
  for (int item = 0; item < static_cast<int>(rows_.size()); ++item) {
    for (int c = 0; c < kColumnCount; ++c) SetCell(item, c, CellText(rows_[static_cast<std::size_t>(item)], c));
  }
}

void DownloadList::ListAnew(const std::vector<download::DownloadRow>& rows) {
  // The selected download's id is read before the items go, so it can be chosen again afterwards.
  const std::uint64_t chosen = ChosenRow();
  // Deleting and inserting items raise LVN_ITEMCHANGED, and the flag keeps these out of
  // onRowChosen.
  choosingFromCode_ = true;
  // Redrawing is stopped while the list is rebuilt and restored once at the end, so the list does
  // not flicker.
  SendMessageW(hwnd(), WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(hwnd());
  rows_ = rows;
  for (int item = 0; item < static_cast<int>(rows_.size()); ++item) {
    const std::wstring name = CellText(rows_[static_cast<std::size_t>(item)], 0);
    LVITEMW entry{};
    entry.mask = LVIF_TEXT;
    entry.iItem = item;
    entry.pszText = const_cast<wchar_t*>(name.c_str());
    // The first column's text goes in with the item; the other columns go through SetCell.
    SendMessageW(hwnd(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry));
    for (int c = 1; c < kColumnCount; ++c) SetCell(item, c, CellText(rows_[static_cast<std::size_t>(item)], c));
  }
  choosingFromCode_ = false;
  // An id of 0 stands for no selection here. ChooseRow sets the flag again itself.
  if (chosen != 0) ChooseRow(chosen);
  SendMessageW(hwnd(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(hwnd(), nullptr, TRUE);
}

// Only a cell whose words changed is set: the list then redraws only it, and a screen reader
// hears of no change that is none.
void DownloadList::SetCell(int item, int column, const std::wstring& text) {
  wchar_t shown[1024] = {};
  ListView_GetItemText(hwnd(), item, column, shown, static_cast<int>(std::size(shown)));
  // An unchanged text is not written again.
  if (text == shown) return;
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(hwnd(), LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
}

std::uint64_t DownloadList::ChosenRow() const {
  const int item = ListView_GetNextItem(hwnd(), -1, LVNI_SELECTED);
  // The search starts from -1, meaning the first selected item. Without a selection, or outside
  // rows_, the result is 0.
  return item >= 0 && item < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(item)].id : 0;
}

void DownloadList::ChooseRow(std::uint64_t id) {
  const auto found = std::find_if(rows_.begin(), rows_.end(), [id](const download::DownloadRow& row) { return row.id == id; });
  // A download that is no longer listed leaves the list without a selection.
  if (found == rows_.end()) return;
  const int item = static_cast<int>(found - rows_.begin());
  choosingFromCode_ = true;
  // The row is both selected and focused, so the keyboard goes on from it. The list is scrolled to
  // show it.
  ListView_SetItemState(hwnd(), item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(hwnd(), item, FALSE);
  choosingFromCode_ = false;
}

bool DownloadList::OnNotify(NMHDR* header, LRESULT& result) {
  // Notifications from other windows, such as the column header, go to ListView's handling.
  if (header->hwndFrom != hwnd()) return ListView::OnNotify(header, result);
  switch (header->code) {
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
      // Only a change of the selected bit counts. Focus or other state changes raise nothing.
      const bool selectionChanged = (change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED);
      if (selectionChanged && !choosingFromCode_ && onRowChosen) onRowChosen();
      return true;
    }
    case NM_CUSTOMDRAW:
      result = CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
      return true;
    default:
      return ListView::OnNotify(header, result);
  }
}

LRESULT DownloadList::CustomDraw(NMLVCUSTOMDRAW* draw) {
  // At prepaint the list is asked for item notifications, and at each item for subitem ones. Only
  // the subitem stage draws.
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int item = static_cast<int>(draw->nmcd.dwItemSpec);
      if (draw->iSubItem != kProgressColumn || item < 0 || item >= static_cast<int>(rows_.size()) ||
          DownloadFraction(rows_[static_cast<std::size_t>(item)]) < 0) {
        return CDRF_DODEFAULT;
      }
      DrawProgressCell(draw->nmcd.hdc, item);
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// The cell's background as the rest of its row (the selection's colour on the chosen row),
// the bar inside it.
void DownloadList::DrawProgressCell(HDC dc, int item) {
  RECT cell{};
  ListView_GetSubItemRect(hwnd(), item, kProgressColumn, LVIR_BOUNDS, &cell);
  const bool chosen = (ListView_GetItemState(hwnd(), item, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  // The selected row takes the highlight colour while the list has the focus and the button-face
  // colour without it; other rows take the window colour.
  const int background = !chosen ? COLOR_WINDOW : GetFocus() == hwnd() ? COLOR_HIGHLIGHT : COLOR_BTNFACE;
  FillRect(dc, &cell, GetSysColorBrush(background));
  RECT bar = cell;
  // The bar keeps 2 pixels of margin at the sides and 3 above and below. A cell too small for that
  // shows only its background.
  InflateRect(&bar, -2, -3);
  if (bar.right <= bar.left || bar.bottom <= bar.top) return;
  // The list's own font is selected, so the bar's text matches the other cells, and the previous
  // font is restored after.
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0)));
  const download::DownloadRow& row = rows_[static_cast<std::size_t>(item)];
  DrawProgressBar(dc, theme_.get(), bar, DownloadFraction(row), CellText(row, kProgressColumn));
  SelectObject(dc, previous);
}

bool DownloadList::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message != WM_THEMECHANGED) return false;
  // Themes switched on or off, or another style chosen: the bar follows.
  theme_.reset(OpenThemeData(hwnd(), L"PROGRESS"));
  result = CallDefault(message, wParam, lParam);
  return true;
}

}  // namespace mm::win
