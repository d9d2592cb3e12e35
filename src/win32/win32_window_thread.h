#pragma once
// The window-thread hand-over of the Win32 window: a task reaches the window thread as a message
// posted to a message-only window of that thread.

#include <windows.h>

#include "program/window_thread.h"

namespace mm {

class Win32WindowThread : public WindowThread {
 public:
  // Must be created on the window thread, and must outlive every thread that calls it.
  Win32WindowThread();
  // Tasks still queued are dropped.
  ~Win32WindowThread() override;

  bool IsCurrent() const override;
  // Dispatches the thread's messages for up to `milliseconds`, as the window's loop would.
  void ServeQueue(int milliseconds) const override;

 protected:
  void Enqueue(std::function<void()> task) const override;

 private:
  static LRESULT CALLBACK QueueProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  DWORD threadId_;
  HWND queue_ = nullptr;
};

// The window's loop and ServeQueue both hand each message here: Tab and the arrow keys move
// between the window's controls, Enter goes to the control that has the focus.
void DispatchWindowMessage(MSG& msg);

}  // namespace mm
