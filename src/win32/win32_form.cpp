/*
 * Implements the form's adapters. Each call converts text between program text and UTF-16 on the
 * caller's thread, then hands a lambda to the window thread through Run (no result) or Get (a
 * result, with a fallback), and the lambda touches the control only while the control's window
 * exists. The helpers in the unnamed namespace read and write combo-box entries and list-view
 * cells by message. PictureAdapter can decode ahead of time (Prepare), and a later SetPicture of
 * the same bytes takes that result. Win32Form binds every adapter to one window, one thread and
 * one gate.
 */
#include "win32/win32_form.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "win32/message_box.h"
#include "win32/picture.h"

namespace mm::win {

namespace {

// Asks for the entry's length first, then uses a buffer one unit longer for the terminator; an
// invalid index or a failed copy gives an empty string.
std::wstring ComboText(HWND box, int index) {
  const LRESULT length = SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR || length < 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
  return text;
}

std::wstring CellText(HWND list, int row, int column) {
  // A list view cuts a cell to the buffer it is given: grow it until the text fits.
  for (std::size_t capacity = 256;; capacity *= 4) {
    std::wstring text(capacity, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(capacity);
    const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    if (length < 0) return {};
    // The capacity goes 256, 1024, 4096 and so on. A length of capacity − 1 may mean the text was
    // cut: a 300-unit cell in the 256 buffer comes back as 255 units, so the loop retries with
    // 1024 and gets 300. At 2^24 units the text is returned as it came.
    if (static_cast<std::size_t>(length) < capacity - 1 || capacity >= (std::size_t{1} << 24)) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
  }
}

// Rows outside the list and columns outside the header are ignored.
void WriteCell(HWND list, int row, int column, const std::wstring& text) {
  if (row < 0 || row >= ListView_GetItemCount(list) || column < 0 ||
      column >= Header_GetItemCount(ListView_GetHeader(list))) {
    return;
  }
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Inserts an empty row at index = current count, which is the end of the list. It returns the new
// index, or -1 when the insert fails.
int InsertRow(HWND list) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = ListView_GetItemCount(list);
  item.pszText = const_cast<wchar_t*>(L"");
  return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

}  // namespace

void EditAdapter::Select(int start, int length) {
  Run([&] {
    const int size = GetWindowTextLengthW(hwnd());
    // The range is clamped to the text. On an 8-unit text, Select(5, 10) gives from 5 and to
    // min(15, 8) = 8. A negative length selects nothing, and a negative start becomes 0.
    const int from = std::clamp(start, 0, size);
    const int to = std::clamp(from + std::max(length, 0), from, size);
    SendMessageW(hwnd(), EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
    SendMessageW(hwnd(), EM_SCROLLCARET, 0, 0);
  });
}

std::string EditAdapter::SelectedText() const {
  return FromWide(Get(std::wstring(), [&] {
    DWORD from = 0, to = 0;
    SendMessageW(hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const std::wstring text = control_.Text();
    // EM_GETSEL gives UTF-16 positions. An empty or reversed selection, or one starting past the
    // end, gives empty text; an end past the text is cut to the text's length.
    if (from >= to || from >= text.size()) return std::wstring();
    return text.substr(from, std::min<std::size_t>(to, text.size()) - from);
  }));
}

// Decodes outside the lock, then stores the bytes with the result, so only a SetPicture of
// identical bytes uses it. A later Prepare replaces an earlier one.
void PictureAdapter::Prepare(const Bytes& data) {
  std::shared_ptr<const Picture> picture = DecodePicture(data, GetSysColor(COLOR_BTNFACE));
  std::lock_guard lock(prepared_->mutex);
  prepared_->data = data;
  prepared_->picture = std::move(picture);
}

std::optional<std::shared_ptr<const Picture>> PictureAdapter::TakePrepared(const Bytes& data) {
  std::lock_guard lock(prepared_->mutex);
  // Empty stored bytes mean nothing is prepared. A match is consumed: the bytes are cleared and
  // the picture moved out, so a prepared result is used at most once.
  if (prepared_->data.empty() || prepared_->data != data) return std::nullopt;
  prepared_->data.clear();
  return std::exchange(prepared_->picture, nullptr);
}

bool PictureAdapter::SetPicture(const Bytes& data) {
  std::optional<std::shared_ptr<const Picture>> prepared = TakePrepared(data);
  // A prepared null is used as it is, so bytes already known not to decode are not decoded a
  // second time.
  std::shared_ptr<const Picture> picture =
      prepared ? std::move(*prepared) : DecodePicture(data, GetSysColor(COLOR_BTNFACE));
  Run([&] {
    // Undecodable data clears the control rather than keeping the old picture; the return value
    // says whether a picture is shown.
    if (picture) {
      control_.SetPicture(picture);
    } else {
      control_.Clear();
    }
  });
  return picture != nullptr;
}

void PictureAdapter::ClearPicture() {
  Run([&] { control_.Clear(); });
}

bool PictureAdapter::HasPicture() const {
  return Get(false, [&] { return control_.HasPicture(); });
}

void TrackbarAdapter::SetRange(int minimum, int maximum) {
  Run([&] { control_.SetRange(minimum, maximum); });
}

int TrackbarAdapter::Maximum() const {
  return Get(0, [&] { return control_.Maximum(); });
}

void TrackbarAdapter::SetValue(int value) {
  Run([&] { control_.SetValue(value); });
}

int TrackbarAdapter::Value() const {
  return Get(0, [&] { return control_.Value(); });
}

void CheckBoxAdapter::SetChecked(bool checked) {
  Run([&] { control_.SetChecked(checked); });
}

bool CheckBoxAdapter::IsChecked() const {
  return Get(false, [&] { return control_.IsChecked(); });
}

void CoverAdapter::SetVisible(bool visible) {
  Run([&] { window_.SetCoverVisible(visible); });
}

void DropDownAdapter::SetText(const std::string& text) {
  std::wstring wide = ToWide(text);
  Run([&] {
    // An index of -1 searches the whole list. When no entry matches, the current selection stays
    // as it is.
    const LRESULT found = SendMessageW(hwnd(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
    if (found != CB_ERR) SendMessageW(hwnd(), CB_SETCURSEL, static_cast<WPARAM>(found), 0);
  });
}

std::string DropDownAdapter::Text() const {
  return FromWide(Get(std::wstring(), [&] {
    const int current = static_cast<int>(SendMessageW(hwnd(), CB_GETCURSEL, 0, 0));
    // With no selection, CB_GETCURSEL gives -1 and the text is empty.
    return current < 0 ? std::wstring() : ComboText(hwnd(), current);
  }));
}

void DropDownAdapter::ClearItems() {
  Run([&] { SendMessageW(hwnd(), CB_RESETCONTENT, 0, 0); });
}

int DropDownAdapter::AddItem(const std::string& text, int value) {
  std::wstring wide = ToWide(text);
  return Get(-1, [&] {
    const LRESULT index = SendMessageW(hwnd(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    // CB_ERR and CB_ERRSPACE are both negative and give -1. The value is stored as item data at
    // the index the box returned.
    if (index < 0) return -1;
    SendMessageW(hwnd(), CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(value));
    return static_cast<int>(index);
  });
}

int DropDownAdapter::ItemCount() const {
  return Get(0, [&] { return static_cast<int>(SendMessageW(hwnd(), CB_GETCOUNT, 0, 0)); });
}

std::string DropDownAdapter::ItemText(int index) const {
  return FromWide(Get(std::wstring(), [&] { return ComboText(hwnd(), index); }));
}

int DropDownAdapter::ItemValue(int index) const {
  return Get(0, [&] {
    const LRESULT value = SendMessageW(hwnd(), CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    // A bad index reads as 0, the same as a stored value of 0.
    return value == CB_ERR ? 0 : static_cast<int>(value);
  });
}

void DropDownAdapter::SetCurrentIndex(int index) {
  Run([&] {
    const int count = static_cast<int>(SendMessageW(hwnd(), CB_GETCOUNT, 0, 0));
    // An index outside 0..count−1 clears the selection by sending -1.
    SendMessageW(hwnd(), CB_SETCURSEL, static_cast<WPARAM>(index >= 0 && index < count ? index : -1), 0);
  });
}

int DropDownAdapter::CurrentIndex() const {
  return Get(-1, [&] { return static_cast<int>(SendMessageW(hwnd(), CB_GETCURSEL, 0, 0)); });
}

void ListAdapter::DeleteAllRows() {
  Run([&] { ListView_DeleteAllItems(hwnd()); });
}

int ListAdapter::AppendRow() {
  return Get(-1, [&] { return InsertRow(hwnd()); });
}

void ListAdapter::SetCell(int row, int column, const std::string& text) {
  std::wstring wide = ToWide(text);
  Run([&] { WriteCell(hwnd(), row, column, wide); });
}

void ListAdapter::AppendRows(const std::vector<RowCells>& rows) {
  if (rows.empty()) return;
  std::vector<std::vector<std::pair<int, std::wstring>>> converted;
  converted.reserve(rows.size());
  for (const RowCells& cells : rows) {
    auto& out = converted.emplace_back();
    out.reserve(cells.size());
    for (const auto& [column, text] : cells) out.emplace_back(column, ToWide(text));
  }
  Run([&] {
    // Redraw stays off for the whole batch so the list paints once; InvalidateRect then asks for
    // that paint after redraw is turned back on.
    SendMessageW(hwnd(), WM_SETREDRAW, FALSE, 0);
    for (const auto& cells : converted) {
      const int row = InsertRow(hwnd());
      // A failed insert gives row -1, and WriteCell ignores that row.
      for (const auto& [column, value] : cells) WriteCell(hwnd(), row, column, value);
    }
    SendMessageW(hwnd(), WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwnd(), nullptr, TRUE);
  });
}

std::string ListAdapter::Cell(int row, int column) const {
  return FromWide(Get(std::wstring(), [&] {
    // Out-of-range rows give empty text without asking the list. The column has no upper check
    // here, unlike in WriteCell.
    if (row < 0 || row >= ListView_GetItemCount(hwnd()) || column < 0) return std::wstring();
    return CellText(hwnd(), row, column);
  }));
}

int ListAdapter::RowCount() const {
  return Get(0, [&] { return ListView_GetItemCount(hwnd()); });
}

int ListAdapter::SelectedRow() const {
  // The first selected row, or -1 when no row is selected.
  return Get(-1, [&] { return ListView_GetNextItem(hwnd(), -1, LVNI_SELECTED); });
}

void ListAdapter::SelectRow(int row) {
  Run([&] {
    // Index -1 clears selection and focus on every row first, so an out-of-range row leaves
    // nothing selected. A valid row becomes the only selected and focused row and is scrolled
    // fully into view (FALSE refuses partial visibility).
    ListView_SetItemState(hwnd(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row < 0 || row >= ListView_GetItemCount(hwnd())) return;
    ListView_SetItemState(hwnd(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(hwnd(), row, FALSE);
  });
}

// gate_ is declared before the adapters, so it is set before they copy gate_.get(); that raw
// pointer stays valid while this form holds gate_, which may be null. 图片框2_ receives the whole
// window rather than one control.
Win32Form::Win32Form(MainWindow& w, const WindowThread& thread, std::shared_ptr<const RunGate> gate)
    : window_(w),
      thread_(thread),
      gate_(std::move(gate)),
      标签1_(w.标签1, thread, gate_.get()),
      编辑框1_(w.编辑框1, thread, gate_.get()),
      按钮1_(w.按钮1, thread, gate_.get()),
      超级列表框1_(w.超级列表框1, thread, gate_.get()),
      图片框1_(w.图片框1, thread, gate_.get()),
      标签2_(w.标签2, thread, gate_.get()),
      标签7_(w.标签7, thread, gate_.get()),
      标签3_(w.标签3, thread, gate_.get()),
      标签10_(w.标签10, thread, gate_.get()),
      标签4_(w.标签4, thread, gate_.get()),
      标签5_(w.标签5, thread, gate_.get()),
      标签9_(w.标签9, thread, gate_.get()),
      标签11_(w.标签11, thread, gate_.get()),
      编辑框2_(w.编辑框2, thread, gate_.get()),
      按钮3_(w.按钮3, thread, gate_.get()),
      标签12_(w.标签12, thread, gate_.get()),
      编辑框3_(w.编辑框3, thread, gate_.get()),
      标签15_(w.标签15, thread, gate_.get()),
      组合框3_(w.组合框3, thread, gate_.get()),
      按钮2_(w.按钮2, thread, gate_.get()),
      标签13_(w.标签13, thread, gate_.get()),
      组合框1_(w.组合框1, thread, gate_.get()),
      标签6_(w.标签6, thread, gate_.get()),
      组合框2_(w.组合框2, thread, gate_.get()),
      按钮4_(w.按钮4, thread, gate_.get()),
      按钮5_(w.按钮5, thread, gate_.get()),
      按钮6_(w.按钮6, thread, gate_.get()),
      图片框2_(w, thread, gate_.get()),
      标签14_(w.标签14, thread, gate_.get()),
      滑块条1_(w.滑块条1, thread, gate_.get()),
      按钮7_(w.按钮7, thread, gate_.get()),
      按钮8_(w.按钮8, thread, gate_.get()),
      滑块条2_(w.滑块条2, thread, gate_.get()),
      选择框1_(w.选择框1, thread, gate_.get()) {}

void Win32Form::SetTitle(const std::string& title) {
  std::wstring wide = ToWide(title);
  thread_.Run(gate_.get(), [&] {
    // If the window is gone by the time this runs, the title is dropped.
    if (window_.hwnd()) SetWindowTextW(window_.hwnd(), wide.c_str());
  });
}

std::string Win32Form::Title() const {
  return FromWide(thread_.Get(gate_.get(), std::wstring(), [&] {
    HWND hwnd = window_.hwnd();
    if (!hwnd) return std::wstring();
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    // The buffer holds the length plus the terminator and is cut to the count GetWindowTextW
    // actually copied.
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
  }));
}

void Win32Form::ShowMessage(const std::string& text) {
  // The information box is shown without the window as owner, unlike the question in Confirm.
  thread_.Run(gate_.get(), [&] { ShowInformation(text); });
}

bool Win32Form::Confirm(const std::string& text) {
  // false is the fallback Get returns when no answer is obtained.
  return thread_.Get(gate_.get(), false, [&] { return AskQuestion(text, window_.hwnd()); });
}

// Unlike every other call here, this hands over the shared gate itself rather than its raw
// pointer.
void Win32Form::PostToWindowThread(std::function<void()> task) { thread_.Post(gate_, std::move(task)); }

}  // namespace mm::win
