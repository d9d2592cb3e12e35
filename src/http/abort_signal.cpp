/*
 * Abort sets the flag once and runs each subscribed wake-up under the mutex; Subscribe stores a
 * wake-up or, when the flag is already set, runs it at once; WaitUnlessAborted is a timed wait
 * built on such a subscription.
 */
#include "http/abort_signal.h"

#include <chrono>
#include <condition_variable>

namespace mm {

void AbortSignal::Abort() {
  // The wake-ups run under the lock so that Unsubscribe() cannot return (and its owner free what
  // the wake-up touches) while one is still running.
  std::lock_guard lock(mutex_);
  if (aborted_.exchange(true, std::memory_order_acq_rel)) return;
  for (auto& [token, wake] : wakers_) wake();
}

int AbortSignal::Subscribe(std::function<void()> wake) const {
  std::unique_lock lock(mutex_);
  int token = nextToken_++;
  // Read under the mutex, so a racing Abort either finds this wake-up in wakers_ or has set the
  // flag first; the lock is dropped before the immediate call.
  if (aborted_.load(std::memory_order_acquire)) {
    lock.unlock();
    wake();
    return token;
  }
  wakers_.emplace(token, std::move(wake));
  return token;
}

void AbortSignal::Unsubscribe(int token) const {
  std::lock_guard lock(mutex_);
  wakers_.erase(token);
}

AbortSubscription::AbortSubscription(const AbortSignal* signal, std::function<void()> wake)
    : signal_(signal) {
  if (signal_) token_ = signal_->Subscribe(std::move(wake));
}

AbortSubscription::~AbortSubscription() {
  if (signal_) signal_->Unsubscribe(token_);
}

bool WaitUnlessAborted(const AbortSignal* signal, long ms) {
  std::mutex mutex;
  std::condition_variable woken;
  bool aborted = false;
  AbortSubscription subscription(signal, [&] {
    std::lock_guard lock(mutex);
    aborted = true;
    woken.notify_all();
  });
  std::unique_lock lock(mutex);
  // The predicate also catches a wake-up that ran in the subscription's constructor, before this
  // wait began.
  woken.wait_for(lock, std::chrono::milliseconds(ms), [&] { return aborted; });
  return !aborted;
}

}  // namespace mm
