#include "win32/main_window.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "win32/wide_text.h"

namespace mm::win {

namespace {

constexpr wchar_t kWindowClass[] = L"MumianMainWindow";
constexpr UINT kFirstExposed = WM_APP + 1;
constexpr int kBusyFrameCount = 50;
constexpr int kBusyFrameMs = 40;
constexpr COLORREF kBusyBackground = RGB(250, 250, 250);

// The result list's columns. Only the first two are shown; the others hold the rest of a row
// for the handlers that read it back.
constexpr ListColumn kColumns[] = {
    {L"影视名", 300}, {L"来源", 100}, {L"图片", 0}, {L"导演", 0},  {L"主演", 0}, {L"类型", 0},
    {L"地区语言", 0}, {L"备注", 0},   {L"简介", 0}, {L"时长", 0},  {L"集数", 0}, {L"地址", 0},
};

RECT OuterRect(UINT dpi) {
  return win::OuterRect(Scaled(MainWindow::kClientWidth, dpi), Scaled(MainWindow::kClientHeight, dpi),
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_CONTROLPARENT, dpi);
}

int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontInstalled(const wchar_t* face) {
  LOGFONTW font{};
  font.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &font, FontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// The loading animation: a ring of dots with a bright head that goes round once a loop, over a
// caption, drawn for an 800 x 600 picture and scaled to fit the box.
void DrawBusyFrame(HDC dc, const RECT& box, int frame, HFONT font) {
  const int width = box.right - box.left, height = box.bottom - box.top;
  {
    UniqueBrush back(CreateSolidBrush(kBusyBackground));
    FillRect(dc, &box, back.get());
  }
  const double scale = std::min(width / 800.0, height / 600.0);
  const double centreX = box.left + width / 2.0;
  const double centreY = box.top + height / 2.0 - 30 * scale;
  const double ringRadius = 70 * scale, dotRadius = 11 * scale;
  constexpr int kDots = 12;
  const double head = 2 * std::numbers::pi * frame / kBusyFrameCount;
  HGDIOBJ previousPen = SelectObject(dc, GetStockObject(NULL_PEN));
  for (int d = 0; d < kDots; ++d) {
    const double angle = 2 * std::numbers::pi * d / kDots;
    const double behind =
        std::fmod(head - angle + 4 * std::numbers::pi, 2 * std::numbers::pi) / (2 * std::numbers::pi);
    // The dot's colour laid over the background, as the Qt window's translucent dots look.
    const double alpha = (40 + 215 * (1 - behind)) / 255.0;
    auto mix = [alpha](int dot, int back) { return static_cast<int>(dot * alpha + back * (1 - alpha)); };
    UniqueBrush brush(CreateSolidBrush(RGB(mix(40, 250), mix(120, 250), mix(200, 250))));
    HGDIOBJ previousBrush = SelectObject(dc, brush.get());
    const double x = centreX + ringRadius * std::sin(angle), y = centreY - ringRadius * std::cos(angle);
    const double r = dotRadius * (0.6 + 0.4 * (1 - behind));
    Ellipse(dc, static_cast<int>(x - r), static_cast<int>(y - r), static_cast<int>(x + r), static_cast<int>(y + r));
    SelectObject(dc, previousBrush);
  }
  SelectObject(dc, previousPen);
  LOGFONTW captionFont{};
  GetObjectW(font, sizeof captionFont, &captionFont);
  captionFont.lfHeight = -std::max(12, static_cast<int>(30 * scale));
  UniqueFont caption(CreateFontIndirectW(&captionFont));
  HGDIOBJ previousFont = SelectObject(dc, caption.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(80, 80, 80));
  RECT line{box.left, static_cast<int>(centreY + ringRadius + 40 * scale), box.right,
            static_cast<int>(centreY + ringRadius + 90 * scale)};
  DrawTextW(dc, L"正在搜索，请稍候……", -1, &line, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, previousFont);
}

}  // namespace

std::wstring WindowFontFace() {
  for (const wchar_t* face : {L"Microsoft YaHei", L"Microsoft YaHei UI", L"SimSun", L"WenQuanYi Micro Hei"}) {
    if (FontInstalled(face)) return face;
  }
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return metrics.lfMessageFont.lfFaceName;
}

UniqueFont WindowFont(UINT dpi) {
  LOGFONTW font{};
  font.lfHeight = -Scaled(12, dpi);  // 12 pixels at 96 dpi; the controls are 20 to 24 high
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  const std::wstring face = WindowFontFace();
  wcsncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return UniqueFont(CreateFontIndirectW(&font));
}

MainWindow::MainWindow() {
  // The cast bar's trackbars, whoever set up the common controls before.
  static const bool trackbars = [] {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
    return InitCommonControlsEx(&classes) != FALSE;
  }();
  (void)trackbars;
  // Created at 96 dpi first; the window's own dpi is known once it exists.
  const RECT outer = OuterRect(96);
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  if (!CreateFrame({kWindowClass, L"", kStyle, WS_EX_CONTROLPARENT, kLeft, kTop, outer.right - outer.left,
                    outer.bottom - outer.top})) {
    return;
  }
  dpi_ = DpiOf(hwnd());
  if (dpi_ != 96) {
    const RECT scaled = OuterRect(dpi_);
    SetWindowPos(hwnd(), nullptr, 0, 0, scaled.right - scaled.left, scaled.bottom - scaled.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  CreateControls();
  ApplyDpi(dpi_);
  WireEvents();
}

MainWindow::~MainWindow() { Destroy(); }

void MainWindow::Show() {
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  // Typing goes into the keyword box at once.
  SetFocus(编辑框1.hwnd());
  UpdateWindow(hwnd());
}

CreateArgs MainWindow::At(int left, int top, int width, int height, const wchar_t* text) const {
  return CreateArgs{.parent = hwnd(), .place = {left, top, width, height}, .dpi = dpi_, .text = text};
}

// Created in the order Tab walks them (labels take no focus), each caption label right before
// the box it names: that is where a screen reader looks for a box's name.
void MainWindow::CreateControls() {
  CreateSearchControls();
  CreatePlayControls();
  CreateCastBar();
  CreateCover();
}

// The keyword row, the result list with the picture, and the details of the chosen title.
void MainWindow::CreateSearchControls() {
  标签1.Create(At(8, 8, 56, 24, L"影视名称"));
  编辑框1.Create(At(64, 8, 464, 24));
  按钮1.Create(At(536, 8, 88, 24, L"搜  索"));
  超级列表框1.Create(At(8, 40, 416, 248), kColumns, static_cast<int>(std::size(kColumns)));
  SetWindowTextW(超级列表框1.hwnd(), L"搜索结果");  // its accessible name
  图片框1.Create(At(432, 40, 192, 248));
  图片框1.SetFramed(true);
  标签2.Create(At(8, 296, 200, 24, L"导演"));
  标签7.Create(At(216, 288, 200, 24, L"时长"));
  标签3.Create(At(8, 320, 200, 24, L"主演"));
  标签10.Create(At(232, 312, 392, 104), /*multiLine=*/true);
  标签4.Create(At(8, 344, 200, 24, L"类型"));
  标签5.Create(At(8, 368, 200, 24, L"地区语言"));
  标签9.Create(At(8, 392, 200, 24, L"备注"));
}

// The two addresses, the episode and the device.
void MainWindow::CreatePlayControls() {
  标签11.Create(At(8, 424, 80, 24, L"在线播放地址"));
  编辑框2.Create(At(88, 424, 448, 24));
  按钮3.Create(At(544, 424, 80, 24, L"直接播放"));
  标签12.Create(At(8, 448, 72, 24, L"文件播放地址"));
  // The file address box makes room for the play lines.
  编辑框3.Create(At(88, 448, 288, 24));
  标签15.Create(At(384, 448, 32, 24, L"线路"));
  组合框3.Create(At(416, 450, 120, 20));
  按钮2.Create(At(544, 448, 80, 24, L"复制地址"));
  标签13.Create(At(8, 480, 24, 20, L"集数"));
  组合框1.Create(At(40, 480, 104, 20));
  标签6.Create(At(152, 480, 56, 24, L"投屏设备"));
  组合框2.Create(At(208, 480, 152, 20));
  按钮4.Create(At(368, 478, 80, 24, L"刷新设备"));
  按钮5.Create(At(456, 478, 80, 24, L"投屏播放"));
  按钮6.Create(At(544, 478, 80, 24, L"下载本集"));
}

// The cast bar, a row under the rest; Tab runs on from 按钮6 through it. Its controls wait
// for a cast, but for the check box.
void MainWindow::CreateCastBar() {
  // The status comes in two lines, down to the window's edge; each line keeps to itself (a
  // long device name is cut at the right, not pushed into the times below).
  CreateArgs status = At(8, 512, 288, 32, L"未投屏");
  status.style = SS_LEFTNOWORDWRAP;
  标签14.Create(status, true);
  滑块条1.Create(At(300, 512, 88, 24, L"播放进度"));
  按钮7.Create(At(392, 512, 44, 24, L"暂停"));
  按钮8.Create(At(440, 512, 44, 24, L"停止"));
  滑块条2.Create(At(488, 512, 52, 24, L"音量"));
  选择框1.Create(At(544, 512, 80, 24, L"自动下一集"));
  滑块条1.SetSteps(10, 60);
  滑块条2.SetRange(0, 100);
  滑块条2.SetSteps(1, 10);
  选择框1.SetChecked(true);
  for (WindowBase* control : {static_cast<WindowBase*>(&滑块条1), static_cast<WindowBase*>(&按钮7),
                              static_cast<WindowBase*>(&按钮8), static_cast<WindowBase*>(&滑块条2)}) {
    EnableWindow(control->hwnd(), FALSE);
  }
}

// The busy cover lies over everything below the top row and takes every click there; it
// starts hidden.
void MainWindow::CreateCover() {
  图片框2.Create(At(0, 40, 632, 472));
  SetWindowPos(图片框2.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  图片框2.SetAnimation({.drawFrame = [this](HDC dc, const RECT& box, int frame) {
                          DrawBusyFrame(dc, box, frame, font_.get());
                        },
                        .frameCount = kBusyFrameCount,
                        .frameMs = kBusyFrameMs});
  图片框2.SetVisible(false);
}

WindowBase* const* MainWindow::Controls(int& count) {
  static thread_local std::vector<WindowBase*> all;
  all = {&标签1, &编辑框1, &按钮1, &超级列表框1, &图片框1, &标签2, &标签7, &标签3, &标签10,
         &标签4, &标签5, &标签9, &标签11, &编辑框2, &按钮3, &标签12, &编辑框3, &标签15, &组合框3, &按钮2,
         &标签13, &组合框1, &标签6, &组合框2, &按钮4, &按钮5, &按钮6, &图片框2,
         &标签14, &滑块条1, &按钮7, &按钮8, &滑块条2, &选择框1};
  count = static_cast<int>(all.size());
  return all.data();
}

void MainWindow::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  UniqueFont next = WindowFont(dpi);
  int count = 0;
  WindowBase* const* controls = Controls(count);
  for (int i = 0; i < count; ++i) {
    controls[i]->Reposition(dpi);
    controls[i]->SetFont(next.get());
  }
  // A drop-down list's closed height follows its font; its window is as tall as the open list.
  for (DropDown* box : {&组合框1, &组合框2, &组合框3}) {
    SetWindowPos(box->hwnd(), nullptr, 0, 0, Scaled(box->place().width, dpi), Scaled(200, dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(box->hwnd(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scaled(20, dpi) - 6);
  }
  超级列表框1.ScaleColumns(dpi);
  font_ = std::move(next);  // the controls hold the new one before the old one goes
}

void MainWindow::SetCoverVisible(bool visible) {
  // Disabled, the covered controls drop out of the Tab order; the focus moves up to the
  // keyword box if it was on one of them.
  HWND focus = GetFocus();
  int count = 0;
  WindowBase* const* controls = Controls(count);
  for (int i = 0; i < count; ++i) {
    WindowBase* control = controls[i];
    if (control == &标签1 || control == &编辑框1 || control == &按钮1 || control == &图片框2) continue;
    if (control->place().top >= 512) continue;  // the cast bar, below the cover
    if (visible && focus && (focus == control->hwnd() || IsChild(control->hwnd(), focus))) {
      SetFocus(编辑框1.hwnd());
    }
    EnableWindow(control->hwnd(), !visible);
  }
  图片框2.SetVisible(visible);
  if (visible) SetWindowPos(图片框2.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainWindow::WireEvents() {
  auto fire = [](const std::function<void()>& slot) {
    if (slot) slot();
  };
  编辑框1.onKeyDown = [this](int virtualKey) {
    if (!events.keywordKeyPressed) return;
    // The key codes the handler knows: 13 for Enter, the ASCII code of the other keys.
    events.keywordKeyPressed(virtualKey == VK_RETURN ? 13 : virtualKey);
  };
  编辑框1.onLeftButtonUp = [this, fire] { fire(events.keywordMouseReleased); };
  按钮1.onClick = [this, fire] { fire(events.searchClicked); };
  超级列表框1.onItemActivated = [this, fire] {
    if (ListView_GetNextItem(超级列表框1.hwnd(), -1, LVNI_SELECTED) >= 0) fire(events.titleActivated);
  };
  组合框1.onSelectionChanged = [this, fire] { fire(events.episodeSelected); };
  组合框3.onSelectionChanged = [this, fire] { fire(events.lineSelected); };
  按钮3.onClick = [this, fire] { fire(events.playClicked); };
  按钮2.onClick = [this, fire] { fire(events.copyClicked); };
  按钮4.onClick = [this, fire] { fire(events.refreshDevicesClicked); };
  按钮5.onClick = [this, fire] { fire(events.castClicked); };
  按钮6.onClick = [this, fire] { fire(events.downloadEpisodeClicked); };
  组合框2.onSelectionChanged = [this, fire] { fire(events.deviceSelected); };
  按钮7.onClick = [this, fire] { fire(events.pauseClicked); };
  按钮8.onClick = [this, fire] { fire(events.stopClicked); };
  滑块条1.onValueChosen = [this](int seconds) {
    if (events.progressChosen) events.progressChosen(seconds);
  };
  滑块条2.onValueChosen = [this](int volume) {
    if (events.volumeChosen) events.volumeChosen(volume);
  };
  选择框1.onToggled = [this](bool checked) {
    if (events.autoNextToggled) events.autoNextToggled(checked);
  };
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (ReflectToControl(message, wParam, lParam, result)) return result;
      break;
    }
    case WM_PAINT:
      if (!exposed_) {
        exposed_ = true;
        // After this first frame has been drawn, so that it is up before whatever the handler
        // shows.
        PostMessageW(hwnd(), kFirstExposed, 0, 0);
      }
      break;
    case kFirstExposed:
      if (events.firstExposed) events.firstExposed();
      return 0;
    case 0x02E0: {  // WM_DPICHANGED
      MoveForDpi(wParam, lParam);
      ApplyDpi(HIWORD(wParam));
      if (onDpiChanged) onDpiChanged(dpi_);
      return 0;
    }
    case WM_CLOSE:
      // With downloads unfinished the user is asked first, and may keep the window.
      if (events.closeRequested && !events.closeRequested()) return 0;
      DestroyWindow(hwnd());
      return 0;
    case WM_DESTROY:
      if (onDestroyed) onDestroyed();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd(), message, wParam, lParam);
}

}  // namespace mm::win
