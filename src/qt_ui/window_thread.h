#pragma once
// The window-thread hand-over of the Qt window: tasks reach the window thread as queued calls
// on an object that lives there.

#include <memory>

#include "program/window_thread.h"

class QObject;

namespace mm {

class QtWindowThread : public WindowThread {
 public:
  // Must be created on the window thread, and must outlive every thread that calls it.
  QtWindowThread();
  ~QtWindowThread() override;

  bool IsCurrent() const override;
  void ServeQueue(int milliseconds) const override;

 protected:
  void Enqueue(std::function<void()> task) const override;

 private:
  std::unique_ptr<QObject> anchor_;  // lives on the window thread; receives the queued calls
};

}  // namespace mm
