#include "cast/cast_controller.h"

#include <atomic>
#include <string>
#include <utility>

#include "form/main_form.h"
#include "form/result_row.h"
#include "util/encoding.h"

namespace mm {

// What the session's events reach on the window thread; it outlives the controller in tasks
// still queued there.
struct CastController::Shared {
  MainForm& form;
  DeviceRegistry registry;
  CastController* owner;  // reset at shutdown, on the window thread's side of things
  std::atomic<bool> stopping{false};
  KeyValueTable lastRecord;  // the renderer of the last cast started; window thread
  // Of the last cast started: its next episodes share its catalogue source.
  bool lastLocalNetworkAllowed = false;
  std::function<bool()> lastLocalNetworkCheck;

  Shared(MainForm& f, DeviceRegistry r, CastController* o) : form(f), registry(r), owner(o) {}

  // Runs `task` with the controller on the window thread, unless it is shutting down by then.
  static void Post(const std::shared_ptr<Shared>& self, std::function<void(CastController&)> task) {
    if (self->stopping) return;
    self->form.PostToWindowThread([self, task = std::move(task)] {
      if (!self->stopping && self->owner) task(*self->owner);
    });
  }
};

CastController::CastController(MainForm& form, DeviceRegistry registry, CastTimings timings,
                               std::shared_ptr<ResumeStore> resume)
    : shared_(std::make_shared<Shared>(form, registry, this)) {
  std::shared_ptr<Shared> shared = shared_;
  CastSessionEvents events;
  events.statusChanged = [shared](const CastStatus& status) {
    Shared::Post(shared, [status](CastController& c) {
      if (c.statusChanged) c.statusChanged(status);
    });
  };
  events.castEnded = [shared](const CastJob& job, const CastResult& result) {
    Shared::Post(shared, [job, result](CastController& c) {
      // A next episode that plays says so in the status; everything else in a message, except a
      // step the user ended (停止, another cast).
      if (!result.cancelled && (!result.ok || !job.automatic)) c.shared_->form.ShowMessage(result.message);
      if (c.castEnded) c.castEnded(job, result);
    });
  };
  events.finished = [shared](const CastItem& item) {
    Shared::Post(shared, [item](CastController& c) {
      if (c.finished) c.finished(item);
    });
  };
  events.advanced = [shared](const CastItem& item) {
    Shared::Post(shared, [item](CastController& c) {
      if (c.advanced) c.advanced(item);
    });
  };
  session_ = std::make_unique<CastSession>(std::move(events), std::move(resume), timings);
}

CastController::~CastController() { Shutdown(); }

void CastController::OnCastClicked() {
  if (shared_->stopping) return;
  MainForm& form = shared_->form;
  ComboBox& devices = form.组合框2();
  const int selected = devices.CurrentIndex();
  if (selected < 0) return;
  // The entry's item value is the record's registry index.
  const int index = devices.ItemValue(selected);
  if (index < 0) return;
  ListView& list = form.超级列表框1();
  const int row = list.SelectedRow();
  CastJob job;
  job.item.address = form.编辑框3().Text();
  job.item.title = row < 0 ? std::string() : list.Cell(row, result_column::kName);
  // The device box holds the entries of the registry's current list; a Refresh after the
  // choice makes the chosen record another device's or none, and the cast says it is gone.
  std::uint64_t generation = 0;
  const bool present = shared_->registry.CopyRecord(index, job.record, &generation);
  const std::uint64_t chosenIn = shared_->registry.Generation();
  if (!present || generation != chosenIn) {
    job.record = KeyValueTable();
    form.ShowMessage(Gbk("投屏失败：设备已不在列表中"));
    return;
  }
  if (completeJob) completeJob(job);
  shared_->lastRecord = job.record;
  shared_->lastLocalNetworkAllowed = job.localNetworkAllowed;
  shared_->lastLocalNetworkCheck = job.localNetworkCheck;
  session_->Cast(std::move(job));
}

bool CastController::CastNext(const CastItem& item, std::optional<CastItem> next) {
  if (shared_->stopping || shared_->lastRecord.Size() == 0) return false;
  CastJob job;
  job.record = shared_->lastRecord;
  job.item = item;
  job.next = std::move(next);
  job.automatic = true;
  job.localNetworkAllowed = shared_->lastLocalNetworkAllowed;
  job.localNetworkCheck = shared_->lastLocalNetworkCheck;
  session_->Cast(std::move(job));
  return true;
}

bool CastController::IsCasting() const { return session_->IsCasting(); }

void CastController::Shutdown() {
  if (shared_->stopping.exchange(true)) return;
  session_->Shutdown();
  shared_->owner = nullptr;
}

}  // namespace mm
