#include "cast/cast_controller.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "form/main_form.h"
#include "form/result_row.h"
#include "http/abort_signal.h"

namespace mm {

struct CastController::Shared {
  struct Job {
    std::string fileAddress, title;
    int index = 0;
    // The device box holds the entries of the registry's current list; a Refresh after the
    // press makes the chosen record another device's or none.
    std::uint64_t generation = 0;
  };

  MainForm& form;
  DeviceRegistry registry;
  long timeoutMs;
  AbortSignal stop;  // aborts the requests of the cast in flight at shutdown
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Job> pending;
  bool busy = false;  // from a press until its message has been shown
  bool stopping = false;

  Shared(MainForm& f, DeviceRegistry r, long timeout) : form(f), registry(r), timeoutMs(timeout) {}
};

namespace {

void CastLoop(const std::shared_ptr<CastController::Shared>& shared) {
  for (;;) {
    CastController::Shared::Job job;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->stopping || shared->pending.has_value(); });
      if (shared->stopping) return;
      job = std::move(*shared->pending);
      shared->pending.reset();
    }
    CastOutcome outcome = CastToDevice(job.fileAddress, job.index, shared->registry, job.title,
                                       {.abort = &shared->stop, .timeoutMs = shared->timeoutMs}, &job.generation);
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) return;
    }
    shared->form.PostToWindowThread([shared, message = CastMessage(job.title, outcome)] {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->stopping) return;
      }
      shared->form.ShowMessage(message);
      std::lock_guard lock(shared->mutex);
      shared->busy = false;
    });
  }
}

}  // namespace

CastController::CastController(MainForm& form, DeviceRegistry registry, long requestTimeoutMs)
    : shared_(std::make_shared<Shared>(form, registry, requestTimeoutMs)) {
  worker_ = std::thread(CastLoop, shared_);
}

CastController::~CastController() { Shutdown(); }

void CastController::OnCastClicked() {
  MainForm& form = shared_->form;
  ComboBox& devices = form.组合框2();
  const int selected = devices.CurrentIndex();
  if (selected < 0) return;
  // The entry's item value is the record's registry index.
  const int index = devices.ItemValue(selected);
  if (index < 0) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping || shared_->busy) return;
  }
  ListView& list = form.超级列表框1();
  const int row = list.SelectedRow();
  Shared::Job job{form.编辑框3().Text(), row < 0 ? std::string() : list.Cell(row, result_column::kName), index,
                  shared_->registry.Generation()};
  {
    std::lock_guard lock(shared_->mutex);
    shared_->busy = true;
    shared_->pending = std::move(job);
  }
  shared_->wake.notify_one();
}

bool CastController::IsCasting() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->busy;
}

void CastController::Shutdown() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->pending.reset();
  }
  shared_->stop.Abort();
  shared_->wake.notify_one();
  if (worker_.joinable()) worker_.join();
}

}  // namespace mm
