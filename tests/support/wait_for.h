#pragma once
// Waits for something another thread makes true (a device in the box, a request that came), or
// makes sure it stays false, and tells how long something took, for bounds against a hang or a
// missed wake-up.

#include <chrono>
#include <functional>
#include <thread>

namespace mm::test {

// True as soon as `done` holds; false if it still does not after `limitMs` (a bound against a
// hang, not a speed check).
inline bool WaitFor(const std::function<bool()>& done, int limitMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// For "did not happen": true if `happened` stays false for all of `forMs`, false as soon as it
// holds. Choose `forMs` well past the moment it would have happened, so that a slow machine
// cannot make a fault look like success.
inline bool StaysFalse(const std::function<bool()>& happened, int forMs) {
  return !WaitFor(happened, forMs);
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace mm::test
