#pragma once
// The Cast button and the cast session behind it. The renderer's answers can take seconds (or
// never come), so a cast runs on the session's worker and the window keeps answering; its
// outcome comes back through MainForm::PostToWindowThread, as do the session's status and its
// ends. One cast runs at a time: a press while one runs ends that one at once and starts the
// new one (a renderer or an origin that answers slowly must not lock the button). Shutdown
// aborts the requests in flight and joins the worker.
//
// What a job holds beyond the form's device, file address and title (the episode, what follows
// it) is the program's to add, through the hooks; they run on the window thread.

#include <functional>
#include <memory>

#include "cast/cast_session.h"
#include "cast/device_registry.h"

namespace mm {

class MainForm;

class CastController {
 public:
  CastController(MainForm& form, DeviceRegistry registry, CastTimings timings = {},
                 std::shared_ptr<ResumeStore> resume = nullptr);
  ~CastController();
  CastController(const CastController&) = delete;
  CastController& operator=(const CastController&) = delete;

  // Handler of 按钮5, on the window thread: reads the chosen device, the file address and the
  // title now, and starts the cast. Without a chosen device it does nothing.
  void OnCastClicked();
  // Casts `item` to the renderer of the session being followed, as the session's own next step
  // (no message when it plays). False when no renderer is known.
  bool CastNext(const CastItem& item, std::optional<CastItem> next);
  bool IsCasting() const;
  CastSession& Session() { return *session_; }

  // Window thread hooks, set before the first cast.
  std::function<void(CastJob&)> completeJob;
  std::function<void(const CastJob&, const CastResult&)> castEnded;  // after its message
  std::function<void(const CastStatus&)> statusChanged;
  std::function<void(const CastItem&)> finished;
  std::function<void(const CastItem&)> advanced;

  // Aborts a cast in flight, drops what is still to be shown and stops the worker. Later presses
  // do nothing.
  void Shutdown();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<CastSession> session_;
};

}  // namespace mm
