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
  std::function<void()> playClicked;      // 按钮3
  std::function<void()> copyClicked;      // 按钮2
  std::function<void()> refreshDevicesClicked;  // 按钮4
  std::function<void()> castClicked;            // 按钮5
  // 按钮6 is a spare button without a handler.
  // The window has appeared on the screen for the first time (its first frame is up). Once.
  std::function<void()> firstExposed;
};

}  // namespace mm
