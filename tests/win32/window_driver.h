#pragma once
// Driving the Win32 windows in-process as a user's input does, for the window tests: a click is
// the mouse's messages, and the window thread serves its queue while a test waits.

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <chrono>
#include <functional>
#include <string>

#include "program/window_thread.h"

namespace mm::win {

// The common controls and the window thread's COM, once for a suite.
inline void PrepareWindowThread() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

inline std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Serves the window thread until `done` holds; false after `limitMs` (a bound against a hang,
// not a speed check).
inline bool PumpUntil(const WindowThread& thread, const std::function<bool()>& done, int limitMs = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    thread.ServeQueue(5);
  }
  return true;
}

// The left button pressed and let go on `button`, then 10 ms of the window thread's queue.
inline void Click(const WindowThread& thread, HWND button) {
  SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  thread.ServeQueue(10);
}

}  // namespace mm::win
