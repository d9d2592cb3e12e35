#include "ui/window_thread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace mm {

WindowThread::WindowThread() : anchor_(std::make_unique<QObject>()) {}

WindowThread::~WindowThread() = default;

bool WindowThread::IsCurrent() const { return QThread::currentThread() == anchor_->thread(); }

void WindowThread::Run(const RunGate* gate, const std::function<void()>& call) const {
  if (IsCurrent()) {
    if (Open(gate)) call();
    return;
  }
  if (!Open(gate)) return;
  // Not a blocking queued connection: a worker must not stay blocked on a call that the window
  // thread will never serve because it has begun closing and is waiting for the workers. The
  // check is repeated on the window thread: the window may have started closing, or a newer run
  // may have started, while this call waited in the queue. Once closing, the queued call touches
  // neither `gate` nor `call`, which may be gone with their worker by then.
  auto finished = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      anchor_.get(),
      [this, gate, &call, finished, waiting = waiting_] {
        if (Open(gate)) call();
        {
          std::lock_guard lock(waiting->mutex);
          *finished = true;
        }
        waiting->done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(waiting_->mutex);
  waiting_->done.wait(lock, [&] { return *finished || IsClosing(); });
}

void WindowThread::Post(std::shared_ptr<const RunGate> gate, std::function<void()> task) const {
  if (!Open(gate.get())) return;
  QMetaObject::invokeMethod(
      anchor_.get(),
      [this, gate = std::move(gate), task = std::move(task)] {
        if (Open(gate.get())) task();
      },
      Qt::QueuedConnection);
}

void WindowThread::BeginClosing() {
  {
    std::lock_guard lock(waiting_->mutex);
    closing_.store(true, std::memory_order_release);
  }
  waiting_->done.notify_all();
}

}  // namespace mm
