#pragma once
// The Cast button. The renderer's answers can take seconds (or never come), so the requests of
// a cast run on a worker thread and the window keeps answering; the message comes back through
// MainForm::PostToWindowThread when they end. One cast runs at a time: a press while one runs
// starts nothing. Shutdown aborts the requests in flight and joins the worker.

#include <memory>
#include <thread>

#include "cast/av_transport.h"
#include "cast/device_registry.h"

namespace mm {

class MainForm;

class CastController {
 public:
  CastController(MainForm& form, DeviceRegistry registry, long requestTimeoutMs = 15000);
  ~CastController();
  CastController(const CastController&) = delete;
  CastController& operator=(const CastController&) = delete;

  // Handler of 按钮5, on the window thread: reads the chosen device, the file address and the
  // title now, and starts the cast. Without a chosen device it does nothing.
  void OnCastClicked();
  bool IsCasting() const;

  // Aborts a cast in flight, drops its message and stops the worker. Later presses do nothing.
  void Shutdown();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace mm
