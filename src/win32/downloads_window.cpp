/*
 * Builds the downloads window once, hidden, and afterwards only relays. The constructor sizes the
 * frame for the default client area at the window's dpi, creates the controls, connects each click
 * to its DownloadsEvents slot and applies the dpi, which sets fonts, column widths and row height
 * and then lays everything out. The DownloadsForm calls pass rows and choices straight to the
 * list, and captions, enabled states and totals to the controls. Handle hands command and notify
 * messages back to the controls, lays out again on every size change, keeps a minimum size,
 * restores the focus on activation and turns closing into hiding after the window's place is
 * reported.
 */
#include "win32/downloads_window.h"

#include <algorithm>

#include "win32/folder_dialog.h"
#include "win32/main_window.h"
#include "win32/message_box.h"
#include "util/encoding.h"
#include "win32/wide_text.h"

namespace mm::win {

namespace {

constexpr wchar_t kWindowClass[] = L"MumianDownloadsWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
// The smallest client area at 96 dpi: the buttons side by side, a few rows of the list.
constexpr int kMinClientWidth = 700;
constexpr int kMinClientHeight = 200;

// At 96 dpi.
constexpr int kMargin = 8;
constexpr int kGap = 6;
constexpr int kButtonHeight = 24;
constexpr int kTotalsHeight = 20;
constexpr int kRowHeight = 22;

// Widths and heights are clamped at zero, so a client area too small for the layout gives a
// control an empty size rather than a negative one.
void MoveControl(WindowBase& control, int left, int top, int width, int height) {
  SetWindowPos(control.hwnd(), nullptr, left, top, std::max(0, width), std::max(0, height),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

DownloadsWindow::DownloadsWindow() {
  // When the frame cannot be created the constructor stops here, and no controls are made.
  if (!CreateFrame({kWindowClass, L"下载 - 木棉", kStyle, kExStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT})) {
    return;
  }
  // The frame is first made at a default size so its dpi can be read, then resized so the client
  // area is kClientWidth by kClientHeight scaled to that dpi, for example 1230 by 540 at 144 dpi;
  // SWP_NOMOVE keeps the place Windows chose.
  dpi_ = DpiOf(hwnd());
  const RECT outer = OuterRect(Scaled(kClientWidth, dpi_), Scaled(kClientHeight, dpi_), kStyle, kExStyle, dpi_);
  SetWindowPos(hwnd(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CreateControls();
  WireEvents();
  // This comes after CreateControls because it sets the font on every control and places them.
  ApplyDpi(dpi_);
}

DownloadsWindow::~DownloadsWindow() { Destroy(); }

void DownloadsWindow::CreateControls() {
  // Every control is a child of the frame, made at the frame's dpi; its size and place come later
  // from Layout.
  const auto at = [this](const wchar_t* text) { return CreateArgs{.parent = hwnd(), .dpi = dpi_, .text = text}; };
  list.Create(at(L""));
  // Its name for screen readers: the window text, and the same outright.
  SetWindowTextW(list.hwnd(), L"下载列表");
  NameForScreenReaders(list.hwnd(), L"下载列表");
  pauseButton.Create(at(L"暂停"));
  cancelButton.Create(at(L"取消"));
  retryButton.Create(at(L"重试"));
  openFolderButton.Create(at(L"打开文件夹"));
  clearButton.Create(at(L"清除已完成"));
  downloadAllButton.Create(at(L"下载全部集数"));
  changeFolderButton.Create(at(L"更改目录…"));
  totals.Create(at(L""));
  NameForScreenReaders(totals.hwnd(), L"合计");
  // Only the pause caption is set here; the enabled flags are whatever DownloadButtons holds by
  // default.
  ShowButtons({.pauseCaption = Gbk("暂停")});
}

void DownloadsWindow::WireEvents() {
  // A slot the program has not set is skipped, so a click before the events are filled in does
  // nothing.
  const auto fire = [](const std::function<void()>& slot) {
    if (slot) slot();
  };
  pauseButton.onClick = [this, fire] { fire(events.pauseClicked); };
  cancelButton.onClick = [this, fire] { fire(events.cancelClicked); };
  retryButton.onClick = [this, fire] { fire(events.retryClicked); };
  openFolderButton.onClick = [this, fire] { fire(events.openFolderClicked); };
  clearButton.onClick = [this, fire] { fire(events.clearClicked); };
  downloadAllButton.onClick = [this, fire] { fire(events.downloadAllClicked); };
  changeFolderButton.onClick = [this, fire] { fire(events.changeFolderClicked); };
  list.onRowChosen = [this, fire] { fire(events.rowChosen); };
}

void DownloadsWindow::Layout() {
  RECT client{};
  GetClientRect(hwnd(), &client);
  const auto s = [this](int pixels) { return Scaled(pixels, dpi_); };
  const int width = client.right, height = client.bottom;
  // The layout works from the bottom up; at 96 dpi with a 360 pixel high client the totals start
  // at 332, the buttons at 302, and the list fills 288 pixels from the top margin down to a gap
  // above the buttons.
  const int totalsTop = height - s(kMargin) - s(kTotalsHeight);
  const int buttonsTop = totalsTop - s(kGap) - s(kButtonHeight);
  MoveControl(list, s(kMargin), s(kMargin), width - 2 * s(kMargin), buttonsTop - s(kGap) - s(kMargin));
  // The buttons for the chosen row from the left, the two for the whole list from the right.
  int left = s(kMargin);
  // Widths are in 96 dpi pixels, each scaled before use.
  const std::pair<Button*, int> leftButtons[] = {
      {&pauseButton, 72}, {&cancelButton, 72}, {&retryButton, 72}, {&openFolderButton, 96}, {&clearButton, 96}};
  for (const auto& [button, buttonWidth] : leftButtons) {
    MoveControl(*button, left, buttonsTop, s(buttonWidth), s(kButtonHeight));
    left += s(buttonWidth) + s(kGap);
  }
  int right = width - s(kMargin);
  // Placed from the right edge inwards: at 96 dpi in an 820 pixel wide client the folder button
  // takes 716 to 812, and the download-all button 606 to 710.
  for (const auto& [button, buttonWidth] : {std::pair{&changeFolderButton, 96}, std::pair{&downloadAllButton, 104}}) {
    right -= s(buttonWidth);
    MoveControl(*button, right, buttonsTop, s(buttonWidth), s(kButtonHeight));
    right -= s(kGap);
  }
  MoveControl(totals, s(kMargin), totalsTop, width - 2 * s(kMargin), s(kTotalsHeight));
}

void DownloadsWindow::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  UniqueFont next = WindowFont(dpi);
  for (WindowBase* control : std::initializer_list<WindowBase*>{
           &list, &pauseButton, &cancelButton, &retryButton, &openFolderButton, &clearButton, &downloadAllButton,
           &changeFolderButton, &totals}) {
    control->SetFont(next.get());
  }
  // Columns and row height are rescaled before Layout, so the list is placed with its sizes
  // already at the new dpi.
  list.ScaleColumns(dpi);
  list.SetRowHeight(Scaled(kRowHeight, dpi));
  font_ = std::move(next);  // the controls hold the new one before the old one goes
  Layout();
}

void DownloadsWindow::Present(const WindowPlace& place) {
  // Only the first Present uses the kept place, and only when it has a size; place holds a client
  // area, which OuterRect turns back into a frame at the current dpi. Later calls show the window
  // where it was left.
  if (!placed_ && place.width > 0 && place.height > 0) {
    const RECT outer = OuterRect(place.width, place.height, kStyle, kExStyle, dpi_);
    RECT wanted{place.left, place.top, place.left + outer.right - outer.left, place.top + outer.bottom - outer.top};
    // A place on a screen that is gone keeps its size, not its place.
    const UINT keepWhere = MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL) ? 0 : SWP_NOMOVE;
    SetWindowPos(hwnd(), nullptr, wanted.left, wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | keepWhere);
  }
  placed_ = true;
  // A minimised window is restored rather than only shown, then brought to the front.
  ShowWindow(hwnd(), IsIconic(hwnd()) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd());
  BringWindowToTop(hwnd());
}

bool DownloadsWindow::IsPresented() const { return hwnd() && IsWindowVisible(hwnd()); }

WindowPlace DownloadsWindow::Place() const {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  RECT frame{};
  if (IsIconic(hwnd()) && GetWindowPlacement(hwnd(), &placement)) {
    frame = placement.rcNormalPosition;
  } else {
    GetWindowRect(hwnd(), &frame);
  }
  // The frame's own size at this dpi, taken off to leave the client area.
  const RECT edges = OuterRect(0, 0, kStyle, kExStyle, dpi_);
  // For example, a frame 836 pixels wide whose edges take 16 gives back a width of 820.
  return {frame.left, frame.top, (frame.right - frame.left) - (edges.right - edges.left),
          (frame.bottom - frame.top) - (edges.bottom - edges.top)};
}

void DownloadsWindow::ShowRows(const std::vector<download::DownloadRow>& rows) { list.ShowRows(rows); }

std::uint64_t DownloadsWindow::ChosenRow() const { return list.ChosenRow(); }

void DownloadsWindow::ChooseRow(std::uint64_t id) { list.ChooseRow(id); }

void DownloadsWindow::ShowButtons(const DownloadButtons& buttons) {
  pauseButton.SetText(ToWide(buttons.pauseCaption));
  EnableWindow(pauseButton.hwnd(), buttons.pauseEnabled);
  EnableWindow(cancelButton.hwnd(), buttons.cancelEnabled);
  EnableWindow(retryButton.hwnd(), buttons.retryEnabled);
  EnableWindow(clearButton.hwnd(), buttons.clearEnabled);
}

void DownloadsWindow::SetTotals(const std::string& text) { totals.SetText(ToWide(text)); }

bool DownloadsWindow::Confirm(const std::string& text) { return AskQuestion(text, hwnd()); }

std::optional<std::filesystem::path> DownloadsWindow::ChooseFolder(const std::filesystem::path& start) {
  return ChooseFolderDialog(hwnd(), start, L"选择下载目录");
}

void DownloadsWindow::Close() {
  // Only a visible window reports its place and hides, so a second close raises closed just once.
  if (!IsWindowVisible(hwnd())) return;
  if (events.closed) events.closed(Place());
  ShowWindow(hwnd(), SW_HIDE);
}

LRESULT DownloadsWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Escape, through the dialog keys, closes the window as its close box does.
      if (lParam == 0 && LOWORD(wParam) == IDCANCEL) {
        Close();
        return 0;
      }
      // Any other command is handed on, like a notification, to the control that sent it.
      [[fallthrough]];
    case WM_NOTIFY: {
      LRESULT result = 0;
      // What no control takes goes on to DefWindowProcW below.
      if (ReflectToControl(message, wParam, lParam, result)) return result;
      break;
    }
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      // The smallest frame is worked out at the current dpi each time it is asked for, so the
      // minimum grows with the dpi: 700 by 200 client pixels at 96 dpi, 1050 by 300 at 144.
      const RECT smallest = OuterRect(Scaled(kMinClientWidth, dpi_), Scaled(kMinClientHeight, dpi_), kStyle, kExStyle, dpi_);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = {smallest.right - smallest.left, smallest.bottom - smallest.top};
      return 0;
    }
    case WM_ACTIVATE:
      // The focus comes back to the control that had it, the first time to the list.
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (IsChild(hwnd(), GetFocus())) lastFocus_ = GetFocus();
      } else if (!IsChild(hwnd(), GetFocus())) {
        // A remembered control that is no longer a child or has been disabled meanwhile is passed
        // over for the list.
        SetFocus(lastFocus_ && IsChild(hwnd(), lastFocus_) && IsWindowEnabled(lastFocus_) ? lastFocus_ : list.hwnd());
      }
      return 0;
    case 0x02E0: {  // WM_DPICHANGED
      // dpi_ is taken from MoveForDpi, then ApplyDpi rescales fonts, columns, row height and
      // layout for the high word of wParam.
      dpi_ = MoveForDpi(wParam, lParam);
      ApplyDpi(HIWORD(wParam));
      return 0;
    }
    case WM_CLOSE:
      // The close box hides rather than destroys, so the one instance and its list remain for the
      // next Present.
      Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd(), message, wParam, lParam);
}

}  // namespace mm::win
