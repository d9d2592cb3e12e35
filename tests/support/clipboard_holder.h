#pragma once
// Windows: another thread that holds the clipboard open, as a clipboard manager or a remote
// desktop client does for a moment (or longer, when it hangs). While it does, every other
// OpenClipboard fails.

#include <windows.h>

#include <atomic>
#include <thread>

namespace mm::test {

class ClipboardHolder {
 public:
  ClipboardHolder() {
    thread_ = std::thread([this] {
      opened_ = OpenClipboard(nullptr) != FALSE;
      ready_ = true;
      while (!release_) Sleep(5);
      if (opened_) CloseClipboard();
    });
    while (!ready_) Sleep(1);
  }
  ~ClipboardHolder() { Release(); }
  ClipboardHolder(const ClipboardHolder&) = delete;
  ClipboardHolder& operator=(const ClipboardHolder&) = delete;

  // Whether the thread got the clipboard (else the test proves nothing).
  bool Holds() const { return opened_; }
  void Release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> opened_{false}, ready_{false}, release_{false};
  std::thread thread_;
};

}  // namespace mm::test
