#pragma once
// Colours and row height for one report-style list view and the window that holds it: a fixed
// row height, per-cell text and background colours by custom draw, a coloured owner-drawn
// column header of a chosen height, and a parent window without a frame. It can also tell
// whether the list is scrolled to its top or its bottom.
//
// The program keeps one for the result list and only fixes the row height with it; cells
// without a colour of their own draw in the list's colours.
//
// The hooks are the common controls' subclassing service: one subclass on the parent (custom
// draw, measure-item, frame), and with header colours one on the list (the header's item
// drawing) and one on the header (its height). Window thread only.

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "form/list_colors.h"
#include "win32/handles.h"

namespace mm::win {

class ListColorizer {
 public:
  ListColorizer() = default;
  // Uninstall, then RemoveHeaderHooks.
  ~ListColorizer();
  ListColorizer(const ListColorizer&) = delete;
  ListColorizer& operator=(const ListColorizer&) = delete;

  // Remembers the window and the list; nothing else.
  void Attach(HWND parent, HWND list);
  // Empties the colour store and hooks the parent.
  void Install();
  // Takes the parent's hook off again; nothing when not installed.
  void Uninstall();
  bool IsInstalled() const { return installed_; }

  // A later call for the same cell replaces its colours.
  void SetCellColor(int row, int column, ColorRef textColor, ColorRef backColor);
  void RemoveCellColor(int row, int column);  // a cell without colours changes nothing
  void ClearCellColors();
  std::optional<CellColor> FindCellColor(int row, int column) const;

  // Every row `height` pixels high (never below the text's own height).
  void SetRowHeight(int height);
  int RowHeight() const { return rowHeight_; }

  // While installed and the flag is set, the parent window has no frame.
  void SetFrameless(bool frameless);

  // Makes the column header `headerHeight` pixels high and draws each item itself: centred
  // single-line text over the item's background, in the record's colours for a column that has
  // one, black on silver for the others.
  void SetHeaderColors(int headerHeight, std::vector<HeaderColor> colors);
  // Empties the header colours and gives the header back its own drawing and height; nothing
  // when SetHeaderColors has not run.
  void RemoveHeaderHooks();
  HeaderColor FindHeaderColor(int column) const;
  // Marks every header item as drawn by this object again.
  void SetHeaderOwnerDraw();

  // With `top`: the list shows its first row. Without: it is scrolled to its end. False when
  // nothing is attached.
  bool IsAtScrollEdge(bool top) const;

 private:
  static LRESULT CALLBACK ParentProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT CALLBACK ListProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT CALLBACK HeaderProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  bool CustomDraw(NMLVCUSTOMDRAW& draw, LRESULT& result) const;
  void DrawHeaderItem(const DRAWITEMSTRUCT& item) const;
  void Repaint() const;
  int RowHeightNow() const;
  void RelayOutHeader() const;
  void ApplyFrame() const;

  HWND parent_ = nullptr;
  HWND list_ = nullptr;
  HWND header_ = nullptr;
  bool installed_ = false;
  bool headerHooked_ = false;
  std::map<std::pair<int, int>, CellColor> cells_;  // the colour store, by (row, column)
  int rowHeight_ = 0;
  // An empty image list of the row height: what sets it. This object's alone (the list only
  // shares it), destroyed with this object.
  HIMAGELIST rowSpacer_ = nullptr;
  bool frameless_ = false;
  int headerHeight_ = 0;
  std::vector<HeaderColor> headerColors_;
};

}  // namespace mm::win
