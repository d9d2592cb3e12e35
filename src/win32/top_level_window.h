#pragma once
// The common base of the program's top-level windows (the main window, the downloads window):
// it registers the window class, makes the window and hands each of its messages to Handle
// until the window is gone. The controls' messages are reflected to them (ReflectToControl).

#include <windows.h>

namespace mm::win {

class TopLevelWindow {
 public:
  TopLevelWindow() = default;
  // A window still there goes, without reaching Handle: a derived window that wants to hear of
  // its end calls Destroy() from its own destructor.
  virtual ~TopLevelWindow();
  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 protected:
  struct Frame {
    const wchar_t* className;
    const wchar_t* title;
    DWORD style, exStyle;
    int left, top, width, height;  // the outer rectangle
  };
  // Registers the class (once, with the program's icon) and makes the window, hidden. From the
  // derived constructor's body: Handle gets the window's first messages.
  bool CreateFrame(const Frame& frame);
  void Destroy();

  // Every message of the window until WM_NCDESTROY; what it leaves goes to DefWindowProc.
  virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // For WM_DPICHANGED: the window takes the rectangle Windows suggests; the new dpi.
  UINT MoveForDpi(WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
};

}  // namespace mm::win
