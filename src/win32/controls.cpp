/*
 * Creates each control's child window, links it to its C++ object and routes window messages back
 * to that object. WindowBase::Create makes the window at the scaled place, stores the object's
 * pointer both as a window property and as the subclass data, and keeps the unscaled place for
 * later rescaling. A parent passes WM_COMMAND, WM_HSCROLL and WM_NOTIFY to ReflectToControl, which
 * finds the sender through WindowBase::From and calls its virtual hook. Messages the control gets
 * itself go through SubclassProc to OnMessage, then to the control's own procedure. The derived
 * classes add their styles and turn notifications into their function-member events.
 */
#include "win32/controls.h"

#include <oleacc.h>

#include <windowsx.h>

#include <algorithm>

#include "win32/handles.h"

namespace mm::win {

namespace {

// Create stores the control object's pointer under this property, and From reads it back. The
// destructor and WM_NCDESTROY each remove it.
constexpr wchar_t kControlProperty[] = L"mumian.control";
// RegisterPictureBoxClass gives this class DefWindowProcW as its procedure, so every picture-box
// behaviour comes through the subclass and OnMessage.
constexpr wchar_t kPictureBoxClass[] = L"MumianPictureBox";
// The same id is passed to SetWindowSubclass and RemoveWindowSubclass, so a removal finds the
// entry that Create added.
constexpr UINT_PTR kSubclassId = 1;
// WM_TIMER checks wParam against this id before it advances a frame.
constexpr UINT_PTR kAnimationTimer = 1;

}  // namespace

// MulDiv rounds to the nearest pixel: 100 pixels at 144 dpi give 100*144/96 = 150, and any value
// at 96 dpi stays the same.
int Scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), 96); }

UINT DpiOf(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // The function is looked up by name once. Where user32 does not export it, the pointer is null
  // and the screen-wide dpi below is used instead.
  static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi && hwnd) {
    const UINT dpi = getDpi(hwnd);
    // A result of 0 (for example for a window handle that is no longer valid) falls through to the
    // screen's dpi.
    if (dpi) return dpi;
  }
  // This is the screen's single horizontal dpi, not the dpi of any one monitor. A failed or
  // non-positive answer gives 96.
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

RECT OuterRect(int width, int height, DWORD style, DWORD exStyle, UINT dpi) {
  // The rectangle starts as the client area at the origin. The adjustment grows it by the frame,
  // so left and top come out negative.
  RECT rect{0, 0, width, height};
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  // Looked up once, as in DpiOf. The fallback AdjustWindowRectEx measures the frame at the
  // system's dpi and ignores `dpi`.
  static const auto adjust = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjust) {
    adjust(&rect, style, FALSE, exStyle, dpi);
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return rect;
}

void NameForScreenReaders(HWND control, const std::wstring& name) {
  ComScope com;
  ComPtr<IAccPropServices> annotations;
  // A failure to create the annotation service leaves the control without a name and reports
  // nothing.
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                 reinterpret_cast<void**>(annotations.Out())))) {
    // The name is set on the control's client object itself (CHILDID_SELF), so tools read it in
    // place of the window's own name. The call's result is not checked.
    annotations->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                name.c_str());
  }
}

bool ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The result is preset to 0, so any case that returns false leaves the parent's handling
  // unchanged.
  result = 0;
  switch (message) {
    case WM_COMMAND:
      // lParam holds the sending control's handle. A menu or accelerator command has none, so From
      // returns null and the parent handles the message.
      if (WindowBase* control = WindowBase::From(reinterpret_cast<HWND>(lParam))) {
        control->OnCommand(HIWORD(wParam));
        return true;
      }
      return false;
    case WM_HSCROLL:  // a trackbar's scroll
      if (WindowBase* control = WindowBase::From(reinterpret_cast<HWND>(lParam))) {
        control->OnScroll(LOWORD(wParam));
        return true;
      }
      return false;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      WindowBase* control = WindowBase::From(header->hwndFrom);
      // A list's column header speaks through its list.
      if (!control && header->hwndFrom) control = WindowBase::From(GetParent(header->hwndFrom));
      // False when neither the sender nor its parent is a control, or when the control declines
      // the notification.
      return control && control->OnNotify(header, result);
    }
    default:
      return false;
  }
}

WindowBase::~WindowBase() {
  // If the window was already destroyed, WM_NCDESTROY has already cleared hwnd_ and removed both
  // links.
  if (hwnd_ && IsWindow(hwnd_)) {
    RemoveWindowSubclass(hwnd_, SubclassProc, kSubclassId);
    RemovePropW(hwnd_, kControlProperty);
  }
}

WindowBase* WindowBase::From(HWND hwnd) {
  return hwnd ? static_cast<WindowBase*>(GetPropW(hwnd, kControlProperty)) : nullptr;
}

bool WindowBase::Create(const wchar_t* className, const CreateArgs& args) {
  // The place is kept at 96 dpi, so Reposition can scale it again from the original numbers rather
  // than from scaled ones.
  place_ = args.place;
  hwnd_ = CreateWindowExW(args.exStyle, className, args.text.c_str(),
                          WS_CHILD | WS_VISIBLE | args.style, Scaled(place_.left, args.dpi),
                          Scaled(place_.top, args.dpi), Scaled(place_.width, args.dpi),
                          Scaled(place_.height, args.dpi), args.parent, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (!hwnd_) return false;
  // The property and the subclass are attached only after CreateWindowExW returns. Messages sent
  // during creation therefore reach only the control's class procedure, not OnMessage.
  SetPropW(hwnd_, kControlProperty, this);
  SetWindowSubclass(hwnd_, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  return true;
}

LRESULT CALLBACK WindowBase::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR self) {
  auto* control = reinterpret_cast<WindowBase*>(self);
  // WM_NCDESTROY is the window's last message: after it, `control` must not be reached through
  // this window.
  if (message == WM_NCDESTROY) {
    // The window goes before its control object (the parent destroys its children).
    RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
    RemovePropW(hwnd, kControlProperty);
    // With hwnd_ cleared, SetText, Reposition and the other hwnd_ checks do nothing, and the
    // destructor skips removal.
    control->hwnd_ = nullptr;
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }
  LRESULT result = 0;
  if (control->OnMessage(message, wParam, lParam, result)) return result;
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT WindowBase::CallDefault(UINT message, WPARAM wParam, LPARAM lParam) {
  // DefSubclassProc runs the next procedure in the chain, which is the control class's own
  // procedure.
  return DefSubclassProc(hwnd_, message, wParam, lParam);
}

void WindowBase::SetText(const std::wstring& text) {
  if (hwnd_) SetWindowTextW(hwnd_, text.c_str());
}

std::wstring WindowBase::Text() const {
  if (!hwnd_) return {};
  // One extra character leaves room for the terminator. The resize then trims the string to the
  // count GetWindowTextW actually copied, which may be shorter.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void WindowBase::SetVisible(bool visible) {
  // SW_SHOWNA shows the control without activating it or its window.
  if (hwnd_) ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

bool WindowBase::IsVisible() const {
  // This reads only the control's own WS_VISIBLE flag, so it stays true while a parent is hidden.
  return hwnd_ && (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void WindowBase::SetFont(HFONT font) {
  if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void WindowBase::Reposition(UINT dpi) {
  if (!hwnd_) return;
  // The control is rescaled from the stored 96-dpi place. The z-order and activation stay as they
  // are.
  SetWindowPos(hwnd_, nullptr, Scaled(place_.left, dpi), Scaled(place_.top, dpi),
               Scaled(place_.width, dpi), Scaled(place_.height, dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Label::Create(CreateArgs args, bool multiLine) {
  args.style |= SS_LEFT | SS_NOPREFIX | (multiLine ? SS_EDITCONTROL : SS_CENTERIMAGE | SS_ENDELLIPSIS);
  return WindowBase::Create(WC_STATICW, args);
}

bool Button::Create(CreateArgs args) {
  args.style |= WS_TABSTOP | BS_PUSHBUTTON;
  return WindowBase::Create(WC_BUTTONW, args);
}

void Button::OnCommand(WORD code) {
  // Only a click raises the event; other button notifications are ignored.
  if (code == BN_CLICKED && onClick) onClick();
}

bool CheckBox::Create(CreateArgs args) {
  args.style |= WS_TABSTOP | BS_AUTOCHECKBOX;
  return WindowBase::Create(WC_BUTTONW, args);
}

void CheckBox::OnCommand(WORD code) {
  // An auto check box has already flipped its state by the time BN_CLICKED arrives, so IsChecked
  // reports the new state.
  if (code == BN_CLICKED && onToggled) onToggled(IsChecked());
}

void CheckBox::SetChecked(bool checked) {
  // BM_SETCHECK sends no BN_CLICKED, which is why setting the box from code raises no onToggled.
  SendMessageW(hwnd(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckBox::IsChecked() const { return SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

bool Trackbar::Create(CreateArgs args) {
  args.style |= WS_TABSTOP | TBS_HORZ | TBS_NOTICKS | TBS_BOTH;
  if (!WindowBase::Create(TRACKBAR_CLASSW, args)) return false;
  // A screen reader names a trackbar after the label before it, which here is the cast's
  // status. Without the annotation the window text still carries the name.
  NameForScreenReaders(hwnd(), args.text);
  return true;
}

void Trackbar::SetSteps(int line, int page) {
  SendMessageW(hwnd(), TBM_SETLINESIZE, 0, line);
  SendMessageW(hwnd(), TBM_SETPAGESIZE, 0, page);
}

void Trackbar::Choose() {
  if (onValueChosen) onValueChosen(Value());
}

void Trackbar::OnScroll(WORD code) {
  switch (code) {
    case TB_THUMBTRACK:
      // During a drag nothing is chosen and SetValue leaves the thumb alone. The choice comes only
      // when the thumb is released.
      dragging_ = true;
      break;
    case TB_THUMBPOSITION:  // the thumb let go after a drag
      dragging_ = false;
      Choose();
      break;
    // The trackbar also sends TB_ENDTRACK after key and page steps. dragging_ is false then, so
    // those steps do not choose a second time.
    case TB_ENDTRACK:
      // A drag that ended without its position (the mouse released elsewhere) still chose.
      if (dragging_) {
        dragging_ = false;
        Choose();
      }
      break;
    case TB_LINEUP:
    case TB_LINEDOWN:
    case TB_PAGEUP:
    case TB_PAGEDOWN:
    case TB_TOP:
    case TB_BOTTOM:
      // Each key step or click beside the thumb is chosen at once; the TB_ENDTRACK that follows it
      // adds nothing.
      Choose();
      break;
    default:
      break;
  }
}

void Trackbar::SetValue(int value) {
  // A value pushed from code while the user drags would pull the thumb out from under the mouse.
  if (dragging_) return;
  // SendMessageW reaches the trackbar synchronously, so the flag covers exactly this TBM_SETPOS.
  // OnMessage then lets it through without raising onValueChosen.
  settingFromCode_ = true;
  SendMessageW(hwnd(), TBM_SETPOS, TRUE, value);
  settingFromCode_ = false;
}

int Trackbar::Value() const { return static_cast<int>(SendMessageW(hwnd(), TBM_GETPOS, 0, 0)); }

void Trackbar::SetRange(int minimum, int maximum) {
  settingFromCode_ = true;
  // The range is changed without a redraw at the minimum and redrawn once at the maximum. The flag
  // is set because setting the range can move the position.
  SendMessageW(hwnd(), TBM_SETRANGEMIN, FALSE, minimum);
  SendMessageW(hwnd(), TBM_SETRANGEMAX, TRUE, maximum);
  settingFromCode_ = false;
}

int Trackbar::Maximum() const { return static_cast<int>(SendMessageW(hwnd(), TBM_GETRANGEMAX, 0, 0)); }

bool Trackbar::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Any TBM_SETPOS that arrives while the flag is clear did not come from SetValue or SetRange.
  if (message != TBM_SETPOS || settingFromCode_) return false;
  // A position set from outside the program: an assistive tool acting for the user.
  result = CallDefault(message, wParam, lParam);
  Choose();
  return true;
}

bool Edit::Create(CreateArgs args) {
  args.style |= WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
  args.exStyle |= WS_EX_CLIENTEDGE;
  return WindowBase::Create(WC_EDITW, args);
}

bool Edit::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_KEYDOWN:
      if (onKeyDown) onKeyDown(static_cast<int>(wParam));
      // Returning false after the callback lets the box still process the key, for example moving
      // the caret.
      return false;  // the box handles the key as usual
    case WM_CHAR:
      // A single-line box beeps at Enter; the key has done its work already.
      if (wParam == L'\r') {
        result = 0;
        return true;
      }
      return false;
    case WM_LBUTTONUP:
      // After the box's own handling, so the handler's selection is the one that stays.
      result = CallDefault(message, wParam, lParam);
      if (onLeftButtonUp) onLeftButtonUp();
      return true;
    case WM_GETDLGCODE:
      // Enter reaches the box instead of the window's default button.
      result = CallDefault(message, wParam, lParam) | DLGC_WANTALLKEYS;
      if (lParam) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        // lParam, when present, is the key message being asked about. For Tab the flag is dropped,
        // so Tab still moves the focus.
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) result &= ~DLGC_WANTALLKEYS;
      }
      return true;
    default:
      return false;
  }
}

bool DropDown::Create(CreateArgs args) {
  // CBS_DROPDOWNLIST gives a list without an edit field. CBS_HASSTRINGS lets the box keep the
  // entries' texts.
  args.style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS;
  const Place closed = args.place;
  // The height of a drop-down list's window includes its open list.
  args.place.height = 200;
  if (!WindowBase::Create(WC_COMBOBOXW, args)) return false;
  (void)closed;
  return true;
}

void DropDown::OnCommand(WORD code) {
  if (code == CBN_SELCHANGE && onSelectionChanged) onSelectionChanged();
}

bool ListView::Create(CreateArgs args, const ListColumn* columns, int columnCount) {
  args.style |= WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
  args.exStyle |= WS_EX_CLIENTEDGE;
  if (!WindowBase::Create(WC_LISTVIEWW, args)) return false;
  // Only the pointer is kept: `columns` must outlive the control, because ScaleColumns and
  // OnNotify read it later.
  columns_ = columns;
  columnCount_ = columnCount;
  // Double buffering keeps rows from flickering when cells change often.
  ListView_SetExtendedListViewStyle(hwnd(), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  for (int c = 0; c < columnCount; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(columns[c].header);
    // A width of 0 inserts the column already closed, which is how the storage columns stay
    // hidden.
    column.cx = Scaled(columns[c].width, args.dpi);
    column.iSubItem = c;
    SendMessageW(hwnd(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
  }
  return true;
}

void ListView::ScaleColumns(UINT dpi) {
  for (int c = 0; c < columnCount_; ++c) ListView_SetColumnWidth(hwnd(), c, Scaled(columns_[c].width, dpi));
}

bool ListView::OnNotify(NMHDR* header, LRESULT& result) {
  switch (header->code) {
    // The list raises LVN_ITEMACTIVATE both for a double-click and for Enter, so one event covers
    // both.
    case LVN_ITEMACTIVATE:
      if (onItemActivated) onItemActivated();
      return true;
    case HDN_BEGINTRACKW:
    case HDN_BEGINTRACKA:
    case HDN_DIVIDERDBLCLICKW:
    case HDN_DIVIDERDBLCLICKA: {
      // The storage columns stay closed: a drag or a double-click on their divider would open them.
      const int item = reinterpret_cast<NMHEADERW*>(header)->iItem;
      if (item >= 0 && item < columnCount_ && columns_[item].width == 0) {
        // A TRUE result from HDN_BEGINTRACK stops the divider drag before it starts.
        result = TRUE;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

void RegisterPictureBoxClass() {
  // The static is initialised once per process. A failed registration is not retried, and its
  // result is not used.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // The whole box is redrawn on every resize, because the picture is scaled and centred against
    // the full client area.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kPictureBoxClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

bool PictureBox::Create(CreateArgs args) {
  RegisterPictureBoxClass();
  return WindowBase::Create(kPictureBoxClass, args);
}

void PictureBox::SetPicture(std::shared_ptr<const Picture> picture) {
  // The animation is dropped, so Paint and the timer only see the still picture.
  animation_ = {};
  picture_ = std::move(picture);
  UpdateTimer();
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

void PictureBox::SetAnimation(Animation animation) {
  picture_.reset();
  animation_ = std::move(animation);
  // A new animation always starts at its first frame.
  frame_ = 0;
  UpdateTimer();
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

void PictureBox::Clear() {
  picture_.reset();
  animation_ = {};
  frame_ = 0;
  UpdateTimer();
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

// The animation runs only while the box is shown: a hidden cover costs nothing.
void PictureBox::UpdateTimer() {
  if (!hwnd()) return;
  // The timer is wanted only while there are frames and the control is shown. timerOn_ avoids
  // setting or killing the timer twice.
  const bool wanted = animation_.frameCount > 0 && IsVisible();
  if (wanted && !timerOn_) SetTimer(hwnd(), kAnimationTimer, static_cast<UINT>(animation_.frameMs), nullptr);
  if (!wanted && timerOn_) KillTimer(hwnd(), kAnimationTimer);
  timerOn_ = wanted;
}

bool PictureBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd(), &paint);
      Paint(dc);
      EndPaint(hwnd(), &paint);
      result = 0;
      return true;
    }
    case WM_ERASEBKGND:
      // The erase is skipped because Paint fills the whole box itself; this avoids a flash of
      // background between frames.
      result = 1;  // Paint fills every pixel
      return true;
    case WM_TIMER:
      if (wParam == kAnimationTimer && animation_.frameCount > 0) {
        // The frame wraps around: with 12 frames, frame 11 is followed by 0. The redraw does not
        // erase the background.
        frame_ = (frame_ + 1) % animation_.frameCount;
        InvalidateRect(hwnd(), nullptr, FALSE);
      }
      result = 0;
      return true;
    case WM_SHOWWINDOW:
      // The default procedure runs first; the timer is then started or stopped from wParam, which
      // is TRUE when the window is being shown.
      result = CallDefault(message, wParam, lParam);
      // The style flag changes after this message; read the request instead.
      if (animation_.frameCount > 0) {
        if (wParam && !timerOn_) {
          SetTimer(hwnd(), kAnimationTimer, static_cast<UINT>(animation_.frameMs), nullptr);
          timerOn_ = true;
        } else if (!wParam && timerOn_) {
          KillTimer(hwnd(), kAnimationTimer);
          timerOn_ = false;
        }
      }
      return true;
    default:
      return false;
  }
}

void PictureBox::Paint(HDC target) {
  RECT box;
  GetClientRect(hwnd(), &box);
  const int width = box.right - box.left, height = box.bottom - box.top;
  // A box of zero or negative size, such as one sized to nothing, draws nothing.
  if (width <= 0 || height <= 0) return;
  // Drawn off the screen first, so an animation frame never flickers.
  HDC dc = CreateCompatibleDC(target);
  // The bitmap is selected out again before DeleteDC, and UniqueBitmap frees it after that, when
  // it leaves scope.
  UniqueBitmap bitmap(CreateCompatibleBitmap(target, width, height));
  HGDIOBJ previous = SelectObject(dc, bitmap.get());
  // The background is laid for every case: an animation frame, a picture, a frame border or
  // nothing.
  FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
  if (animation_.frameCount > 0 && animation_.drawFrame) {
    animation_.drawFrame(dc, box, frame_);
  } else if (picture_) {
    // Fitted into the box, proportions kept, centred.
    const double scale = std::min(static_cast<double>(width) / picture_->width,
                                  static_cast<double>(height) / picture_->height);
    const int drawWidth = std::max(1, static_cast<int>(picture_->width * scale));
    const int drawHeight = std::max(1, static_cast<int>(picture_->height * scale));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture_->width;
    // The picture is described as 32 bits per pixel, with rows stored from the top.
    info.bmiHeader.biHeight = -picture_->height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, HALFTONE);
    // HALFTONE stretching needs the brush origin set again after the mode is chosen.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, (width - drawWidth) / 2, (height - drawHeight) / 2, drawWidth, drawHeight, 0, 0,
                  picture_->width, picture_->height, picture_->pixels.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
  } else if (framed_) {
    FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
  }
  // The finished image is copied to the screen in one step.
  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, previous);
  DeleteDC(dc);
}

}  // namespace mm::win
