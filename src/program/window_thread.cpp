#include "program/window_thread.h"

namespace mm {

void WindowThread::Run(const RunGate* gate, const std::function<void()>& call) const {
  if (IsCurrent()) {
    if (Open(gate)) call();
    return;
  }
  if (!Open(gate)) return;
  // Not a blocking hand-over: a worker must not stay blocked on a call that the window thread
  // will never serve because it has begun closing and is waiting for the workers. The check is
  // repeated on the window thread: the window may have started closing, or a newer run may have
  // started, while this call waited in the queue. Once closing, the queued call touches neither
  // `gate` nor `call`, which may be gone with their worker by then.
  // A call that has started runs to its end before its worker goes on, even if the window
  // begins closing inside it (a nested message loop): `call` lives on the worker's stack.
  struct Progress {
    bool started = false, finished = false;
  };
  auto progress = std::make_shared<Progress>();
  Enqueue([this, gate, &call, progress, waiting = waiting_] {
    {
      std::lock_guard lock(waiting->mutex);
      progress->started = Open(gate);
    }
    if (progress->started) call();
    {
      std::lock_guard lock(waiting->mutex);
      progress->finished = true;
    }
    waiting->done.notify_all();
  });
  std::unique_lock lock(waiting_->mutex);
  waiting_->done.wait(lock, [&] { return progress->finished || (IsClosing() && !progress->started); });
}

void WindowThread::Post(std::shared_ptr<const RunGate> gate, std::function<void()> task) const {
  if (!Open(gate.get())) return;
  Enqueue([this, gate = std::move(gate), task = std::move(task)] {
    if (Open(gate.get())) task();
  });
}

void WindowThread::BeginClosing() {
  {
    std::lock_guard lock(waiting_->mutex);
    closing_.store(true, std::memory_order_release);
  }
  waiting_->done.notify_all();
}

}  // namespace mm
