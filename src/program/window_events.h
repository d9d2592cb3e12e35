#pragma once
// Every control event of the window, in one place. A window raises them; the program fills the
// slots. An empty slot ignores its event.

#include <functional>

namespace mm {

struct WindowEvents {
  std::function<void(int keyCode)> keywordKeyPressed;  // 编辑框1, before the box gets the key
  std::function<void()> keywordMouseReleased;          // 编辑框1, left button, after the box
  std::function<void()> searchClicked;                 // 按钮1
  std::function<void()> titleActivated;   // 超级列表框1: double-click, or Enter on a selected row
  std::function<void()> episodeSelected;  // 组合框1: the user chose an entry
  std::function<void()> lineSelected;     // 组合框3: the user chose a play line
  std::function<void()> playClicked;      // 按钮3
  std::function<void()> copyClicked;      // 按钮2
  std::function<void()> refreshDevicesClicked;  // 按钮4
  std::function<void()> castClicked;            // 按钮5
  std::function<void()> deviceSelected;         // 组合框2: the user chose an entry
  std::function<void()> downloadEpisodeClicked;  // 按钮6 (下载本集)
  // The user asks to close the window: false keeps it open (downloads unfinished, and the user
  // said no). Without a slot it closes.
  std::function<bool()> closeRequested;
  // The cast bar.
  std::function<void()> pauseClicked;  // 按钮7
  std::function<void()> stopClicked;   // 按钮8
  // 滑块条1 and 滑块条2: a value the user chose, when they let go of a drag, or at once for a
  // key or a screen reader's change.
  std::function<void(int seconds)> progressChosen;
  std::function<void(int volume)> volumeChosen;
  std::function<void(bool checked)> autoNextToggled;  // 选择框1
  // The window has appeared on the screen for the first time (its first frame is up). Once.
  std::function<void()> firstExposed;
};

}  // namespace mm
