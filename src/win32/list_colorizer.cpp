#include "win32/list_colorizer.h"

#include <commctrl.h>

#include <algorithm>

namespace mm::win {

namespace {

constexpr UINT_PTR kParentHook = 0x4C43;  // "LC"
constexpr UINT_PTR kListHook = 0x4C44;
constexpr UINT_PTR kHeaderHook = 0x4C45;
constexpr ColorRef kSilver = MakeColorRef(192, 192, 192);
constexpr ColorRef kBlack = MakeColorRef(0, 0, 0);

}  // namespace

ListColorizer::~ListColorizer() {
  Uninstall();
  RemoveHeaderHooks();
  if (!rowSpacer_) return;
  // A list that outlives this object must not keep a destroyed image list.
  if (IsWindow(list_) && ListView_GetImageList(list_, LVSIL_SMALL) == rowSpacer_) {
    ListView_SetImageList(list_, nullptr, LVSIL_SMALL);
  }
  ImageList_Destroy(rowSpacer_);
}

void ListColorizer::Attach(HWND parent, HWND list) {
  parent_ = parent;
  list_ = list;
}

void ListColorizer::Install() {
  cells_.clear();
  if (installed_ || !parent_) return;
  installed_ = SetWindowSubclass(parent_, ParentProc, kParentHook, reinterpret_cast<DWORD_PTR>(this));
}

void ListColorizer::Uninstall() {
  if (!installed_) return;
  if (IsWindow(parent_)) RemoveWindowSubclass(parent_, ParentProc, kParentHook);
  installed_ = false;
  if (frameless_) ApplyFrame();
}

void ListColorizer::Repaint() const {
  if (list_) InvalidateRect(list_, nullptr, TRUE);
}

void ListColorizer::SetCellColor(int row, int column, ColorRef textColor, ColorRef backColor) {
  cells_[{row, column}] = CellColor{textColor, backColor};
  Repaint();
}

void ListColorizer::RemoveCellColor(int row, int column) {
  if (cells_.erase({row, column}) > 0) Repaint();
}

void ListColorizer::ClearCellColors() {
  const bool had = !cells_.empty();
  cells_.clear();
  if (had) Repaint();
}

std::optional<CellColor> ListColorizer::FindCellColor(int row, int column) const {
  const auto it = cells_.find({row, column});
  if (it == cells_.end()) return std::nullopt;
  return it->second;
}

// A report view makes its rows as high as its text or its small images, whichever is higher,
// plus what the list adds for itself (a pixel for the grid on some versions): an image list
// without images fixes the height without drawing anything and without taking over the drawing
// of the rows. The list's own addition is measured once and taken off. The image list is this
// object's: a list view destroys its image lists with itself unless it shares them, and this
// object destroys it too, so the list is told to share it.
void ListColorizer::SetRowHeight(int height) {
  rowHeight_ = height;
  if (!list_ || height <= 0) return;
  const LONG_PTR style = GetWindowLongPtrW(list_, GWL_STYLE);
  if (!(style & LVS_SHAREIMAGELISTS)) SetWindowLongPtrW(list_, GWL_STYLE, style | LVS_SHAREIMAGELISTS);
  auto useSpacer = [this](int spacerHeight) {
    HIMAGELIST spacer = ImageList_Create(1, std::max(spacerHeight, 1), ILC_COLOR32, 0, 1);
    ListView_SetImageList(list_, spacer, LVSIL_SMALL);
    if (rowSpacer_) ImageList_Destroy(rowSpacer_);
    rowSpacer_ = spacer;
  };
  useSpacer(height);
  const int measured = RowHeightNow();
  if (measured > 0 && measured != height) useSpacer(height - (measured - height));
  ListView_Update(list_, 0);
  Repaint();
}

// The height of one row as the list lays them out, measured on its first row (a passing one
// when the list is empty, drawn by nobody).
int ListColorizer::RowHeightNow() const {
  const bool empty = ListView_GetItemCount(list_) == 0;
  if (empty) {
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  RECT row{};
  const bool measured = ListView_GetItemRect(list_, 0, &row, LVIR_BOUNDS);
  if (empty) {
    ListView_DeleteAllItems(list_);
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  }
  return measured ? row.bottom - row.top : 0;
}

void ListColorizer::SetFrameless(bool frameless) {
  frameless_ = frameless;
  ApplyFrame();
}

void ListColorizer::ApplyFrame() const {
  // The parent asks for its frame again, and ParentProc answers it.
  if (parent_) {
    SetWindowPos(parent_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool ListColorizer::CustomDraw(NMLVCUSTOMDRAW& draw, LRESULT& result) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      result = CDRF_NOTIFYITEMDRAW;
      return true;
    case CDDS_ITEMPREPAINT:
      result = CDRF_NOTIFYSUBITEMDRAW;
      return true;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const int row = static_cast<int>(draw.nmcd.dwItemSpec);
      if (const auto color = FindCellColor(row, draw.iSubItem)) {
        draw.clrText = color->textColor;
        draw.clrTextBk = color->backColor;
      } else {
        // The list's own colours, the selection's where the row is selected: a colour set for
        // one cell must not stay on the next one drawn.
        const bool selected = ListView_GetItemState(list_, row, LVIS_SELECTED) != 0;
        const bool focused = GetFocus() == list_;
        draw.clrText = selected ? GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)
                                : ListView_GetTextColor(list_);
        draw.clrTextBk = selected ? GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE)
                                  : ListView_GetTextBkColor(list_);
        if (!selected) {
          result = CDRF_DODEFAULT;
          return true;
        }
        // A selected row keeps the list's own selection drawing.
        draw.clrText = CLR_DEFAULT;
        draw.clrTextBk = CLR_DEFAULT;
      }
      result = CDRF_NEWFONT;
      return true;
    }
    default:
      return false;
  }
}

LRESULT CALLBACK ListColorizer::ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<ListColorizer*>(data);
  switch (message) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      LRESULT result = 0;
      if (header->hwndFrom == self->list_ && header->code == static_cast<UINT>(NM_CUSTOMDRAW) &&
          self->CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam), result)) {
        return result;
      }
      break;
    }
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (self->rowHeight_ > 0) measure->itemHeight = static_cast<UINT>(self->rowHeight_);
      break;
    }
    case WM_NCCALCSIZE:
      if (self->frameless_) return wParam ? 0 : 0;
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, ParentProc, kParentHook);
      self->installed_ = false;
      self->parent_ = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

void ListColorizer::SetHeaderColors(int headerHeight, std::vector<HeaderColor> colors) {
  headerHeight_ = headerHeight;
  headerColors_ = std::move(colors);
  if (!list_) return;
  header_ = ListView_GetHeader(list_);
  if (!header_) return;
  if (!headerHooked_) {
    SetWindowSubclass(list_, ListProc, kListHook, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(header_, HeaderProc, kHeaderHook, reinterpret_cast<DWORD_PTR>(this));
    headerHooked_ = true;
  }
  SetHeaderOwnerDraw();
  RelayOutHeader();
  ListView_Update(list_, 0);
  InvalidateRect(header_, nullptr, TRUE);
}

void ListColorizer::SetHeaderOwnerDraw() {
  if (!header_ || !headerHooked_) return;
  const int count = Header_GetItemCount(header_);
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header_, i, &item);
    item.fmt |= HDF_OWNERDRAW;
    Header_SetItem(header_, i, &item);
  }
  InvalidateRect(header_, nullptr, TRUE);
}

void ListColorizer::RemoveHeaderHooks() {
  headerColors_.clear();
  if (!headerHooked_) return;
  headerHooked_ = false;
  if (IsWindow(header_)) {
    const int count = Header_GetItemCount(header_);
    for (int i = 0; i < count; ++i) {
      HDITEMW item{};
      item.mask = HDI_FORMAT;
      Header_GetItem(header_, i, &item);
      item.fmt &= ~HDF_OWNERDRAW;
      Header_SetItem(header_, i, &item);
    }
    RemoveWindowSubclass(header_, HeaderProc, kHeaderHook);
  }
  if (IsWindow(list_)) {
    RemoveWindowSubclass(list_, ListProc, kListHook);
    RelayOutHeader();
    InvalidateRect(list_, nullptr, TRUE);
  }
}

// A list lays its header out when its size changes, asking the header (and HeaderProc) for its
// height: one pixel taller and back again.
void ListColorizer::RelayOutHeader() const {
  RECT box;
  GetWindowRect(list_, &box);
  const int width = box.right - box.left, height = box.bottom - box.top;
  constexpr UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(list_, nullptr, 0, 0, width, height + 1, flags);
  SetWindowPos(list_, nullptr, 0, 0, width, height, flags);
}

HeaderColor ListColorizer::FindHeaderColor(int column) const {
  for (const HeaderColor& color : headerColors_) {
    if (color.column == column) return color;
  }
  return {};
}

void ListColorizer::DrawHeaderItem(const DRAWITEMSTRUCT& item) const {
  const HeaderColor color = FindHeaderColor(static_cast<int>(item.itemID));
  const bool found = color.column >= 0;
  UniqueBrush brush(CreateSolidBrush(found ? color.backColor : kSilver));
  FillRect(item.hDC, &item.rcItem, brush.get());
  const COLORREF previousText = SetTextColor(item.hDC, found ? color.textColor : kBlack);
  const int previousMode = SetBkMode(item.hDC, TRANSPARENT);
  wchar_t text[256] = {};
  HDITEMW header{};
  header.mask = HDI_TEXT;
  header.pszText = text;
  header.cchTextMax = 255;
  Header_GetItem(header_, static_cast<int>(item.itemID), &header);
  RECT box = item.rcItem;
  DrawTextW(item.hDC, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SetBkMode(item.hDC, previousMode);
  SetTextColor(item.hDC, previousText);
}

LRESULT CALLBACK ListColorizer::ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<ListColorizer*>(data);
  if (message == WM_DRAWITEM) {
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (item->hwndItem == self->header_) {
      self->DrawHeaderItem(*item);
      return TRUE;
    }
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, ListProc, kListHook);
    self->headerHooked_ = false;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ListColorizer::HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<ListColorizer*>(data);
  const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
  if (message == HDM_LAYOUT && self->headerHeight_ > 0) {
    auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
    layout->pwpos->cy = self->headerHeight_;
    layout->prc->top = layout->pwpos->y + self->headerHeight_;
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, HeaderProc, kHeaderHook);
  }
  return result;
}

bool ListColorizer::IsAtScrollEdge(bool top) const {
  if (!list_) return false;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  if (!GetScrollInfo(list_, SB_VERT, &info)) {
    return true;  // no scroll bar: everything is shown, so both edges are reached
  }
  if (top) return info.nPos == 0;
  return static_cast<int>(info.nPage) + info.nPos >= info.nMax + 1;
}

}  // namespace mm::win
