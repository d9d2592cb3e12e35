/*
 * Runs tasks on the thread that built the object. Enqueue moves each task to the heap and posts
 * its pointer to a message-only window owned by that thread. QueueProc takes the pointer back and
 * runs the task when the message is dispatched, and the destructor frees any task not yet
 * dispatched. ServeQueue pumps all of the thread's messages for a bounded time through
 * DispatchWindowMessage. That function first offers non-Enter keys to the dialog handling of
 * top-level windows marked WS_EX_CONTROLPARENT.
 */
#include "win32/win32_window_thread.h"

#include <chrono>
#include <functional>
#include <memory>

namespace mm {

namespace {

constexpr wchar_t kQueueClass[] = L"MumianWindowThreadQueue";
constexpr UINT kRunTask = WM_APP + 0x100;

}  // namespace

Win32WindowThread::Win32WindowThread() : threadId_(GetCurrentThreadId()) {
  // The class is registered once per process, on first construction. A failed registration is
  // ignored here; it shows later as a null queue_, and Enqueue then drops every task.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = QueueProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kQueueClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
  // HWND_MESSAGE makes the window message-only, so it is never shown. The window belongs to the
  // constructing thread, the same thread threadId_ records.
  queue_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

Win32WindowThread::~Win32WindowThread() {
  if (!queue_) return;
  // The tasks still queued are freed without running.
  MSG msg;
  while (PeekMessageW(&msg, queue_, kRunTask, kRunTask, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(msg.lParam);
  }
  DestroyWindow(queue_);
}

bool Win32WindowThread::IsCurrent() const { return GetCurrentThreadId() == threadId_; }

void Win32WindowThread::Enqueue(std::function<void()> task) const {
  auto* posted = new std::function<void()>(std::move(task));
  // A pointer whose post failed can never reach QueueProc, so it is freed here and the task is
  // dropped without running.
  if (!queue_ || !PostMessageW(queue_, kRunTask, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

LRESULT CALLBACK Win32WindowThread::QueueProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTask) {
    // The unique_ptr frees the task even when running it throws.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32WindowThread::ServeQueue(int milliseconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    MSG msg;
    // The null filter drains messages for every window of this thread, not only the queue window.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Belongs to the loop that waits for it; put it back for that loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      DispatchWindowMessage(msg);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // The wait returns early on any new message, or after the time still left.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

void DispatchWindowMessage(MSG& msg) {
  const bool enter = (msg.message == WM_KEYDOWN || msg.message == WM_CHAR) &&
                     (msg.wParam == VK_RETURN || msg.wParam == L'\r');
  if (!enter) {
    // The top-level window of the message's target does the dialog keys (Tab between controls).
    HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (top && (GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) &&
        IsDialogMessageW(top, &msg)) {
      return;
    }
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace mm
