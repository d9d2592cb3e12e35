/*
 * Ties one top-level window to one object: CreateFrame registers the class once and creates the
 * window with this object as its creation parameter, and WindowProc stores that link and forwards
 * each message to the virtual Handle. Both the destructor and WM_NCDESTROY clear the link, so no
 * message reaches an object after it is gone.
 */
#include "win32/top_level_window.h"

namespace mm::win {

TopLevelWindow::~TopLevelWindow() {
  if (!hwnd_ || !IsWindow(hwnd_)) return;
  // The link is cleared first, so messages sent during DestroyWindow get default handling instead
  // of reaching an object that is being destroyed.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
}

void TopLevelWindow::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

bool TopLevelWindow::CreateFrame(const Frame& frame) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (!GetClassInfoExW(instance, frame.className, &windowClass)) {
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = frame.className;
    // The icon of the version resource (resource id 1), if the executable carries one.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = windowClass.hIcon;
    RegisterClassExW(&windowClass);
  }
  // hwnd_ is set inside this call, by WindowProc at WM_NCCREATE, so the returned handle is not
  // kept.
  CreateWindowExW(frame.exStyle, frame.className, frame.title, frame.style, frame.left, frame.top, frame.width,
                  frame.height, nullptr, nullptr, instance, this);
  return hwnd_ != nullptr;
}

UINT TopLevelWindow::MoveForDpi(WPARAM wParam, LPARAM lParam) {
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  return HIWORD(wParam);
}

LRESULT CALLBACK TopLevelWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<TopLevelWindow*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<TopLevelWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find no object and get default handling.
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

}  // namespace mm::win
