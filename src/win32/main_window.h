#pragma once
// The program's one window on Windows and its 26 controls, placed at their client positions with
// their design captions, in the order Tab walks them. The window holds no logic: every control
// event goes to a slot in WindowEvents, which the program fills.

#include <windows.h>

#include <functional>

#include "program/window_events.h"
#include "win32/controls.h"
#include "win32/handles.h"
#include "win32/top_level_window.h"

namespace mm::win {

// The face of the window's font: the first CJK face installed of a short list, else the
// system's message font (which Windows links to a CJK font for Chinese text).
std::wstring WindowFontFace();
// The windows' font at `dpi`: WindowFontFace, 12 pixels high at 96 dpi.
UniqueFont WindowFont(UINT dpi);

class MainWindow : public TopLevelWindow {
 public:
  // Client area 632 x 544 at 96 dpi (with the frame the outer size is about 638 x 571), at
  // (50, 50): the form's 632 x 512 and the cast bar's row under it.
  static constexpr int kClientWidth = 632;
  static constexpr int kClientHeight = 544;
  static constexpr int kLeft = 50;
  static constexpr int kTop = 50;

  MainWindow();  // creates the window and its controls, hidden
  ~MainWindow() override;
  UINT Dpi() const { return dpi_; }
  HFONT Font() const { return font_.get(); }
  void Show();

  WindowEvents events;
  // The window's dpi changed (it moved to another monitor, or the scaling changed); the
  // controls have their new places already.
  std::function<void(UINT dpi)> onDpiChanged;
  // The window has been destroyed (closed by the user or by the program).
  std::function<void()> onDestroyed;

  // The controls, named as on the window form.
  Label 标签1;
  Edit 编辑框1;
  Button 按钮1;
  ListView 超级列表框1;
  PictureBox 图片框1;
  Label 标签2;
  Label 标签7;
  Label 标签3;
  Label 标签10;
  Label 标签4;
  Label 标签5;
  Label 标签9;
  Label 标签11;
  Edit 编辑框2;
  Button 按钮3;
  Label 标签12;
  Edit 编辑框3;
  Label 标签15;     // 线路, the caption of the play lines
  DropDown 组合框3;
  Button 按钮2;
  Label 标签13;
  DropDown 组合框1;
  Label 标签6;
  DropDown 组合框2;
  Button 按钮4;
  Button 按钮5;
  Button 按钮6;
  PictureBox 图片框2;  // the busy cover, above every other control
  // The cast bar.
  Label 标签14;       // the cast's status
  Trackbar 滑块条1;   // 播放进度, in seconds
  Button 按钮7;       // 暂停 / 继续
  Button 按钮8;       // 停止
  Trackbar 滑块条2;   // 音量, 0 to 100
  CheckBox 选择框1;   // 自动下一集

  // Shows or hides the busy cover. While it is up, the controls it covers can be reached
  // neither by the mouse nor by Tab. The cast bar lies below it and stays as it is.
  void SetCoverVisible(bool visible);

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Where a control goes, in 96-dpi pixels of the client area, with its caption.
  CreateArgs At(int left, int top, int width, int height, const wchar_t* text = L"") const;
  void CreateControls();
  void CreateSearchControls();
  void CreatePlayControls();
  void CreateCastBar();
  void CreateCover();
  void WireEvents();
  void ApplyDpi(UINT dpi);
  WindowBase* const* Controls(int& count);

  UINT dpi_ = 96;
  UniqueFont font_;
  bool exposed_ = false;
};

}  // namespace mm::win
