/*
 * Runs one download on a thread of its own and keeps its record on disk after each change. The
 * manager calls Start, RequestStop, StopForShutdown and Join. The thread runs Run, then RunOnce: a
 * probe of the source, then the HLS or the plain-file download, which reach the record through
 * Change and Arrived. End then settles the state from how the run ended and from the stop that was
 * asked for. `mutex_` guards the record, the speed and the stop target; `saveMutex_` is always
 * taken before it, so saves reach the file in the order of the changes.
 */
#include "download/download_job.h"

#include <system_error>

#include "download/file_download.h"
#include "download/hls_download.h"
#include "download/source_probe.h"
#include "http/curl_transfer.h"
#include "util/small_file.h"

namespace mm::download {

namespace {
// Row notices from Change and Arrived come at most this often; Notify(true) is not held back.
constexpr std::chrono::milliseconds kNoticeEvery{250};
}

DownloadJob::DownloadJob(JobRecord record, std::filesystem::path stateFolder, JobHooks hooks)
    : id_(record.id), stateFolder_(std::move(stateFolder)), hooks_(std::move(hooks)), record_(std::move(record)),
      abort_(std::make_unique<AbortSignal>()) {}

DownloadJob::~DownloadJob() {
  StopForShutdown();
  Join();
}

void DownloadJob::StopForShutdown() {
  std::lock_guard lock(mutex_);
  // A pause asked for earlier has already aborted the run and is kept; otherwise the job is queued
  // again at the next start.
  if (!abort_->IsAborted()) stopTo_ = DownloadState::Queued;
  abort_->Abort();
}

DownloadState DownloadJob::State() const {
  std::lock_guard lock(mutex_);
  return record_.state;
}

JobRecord DownloadJob::Record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

bool DownloadJob::Save() {
  std::lock_guard save(saveMutex_);
  const std::string text = JobText(Record());
  return ReplaceFileAtomically(JobFile(stateFolder_, id_), text);
}

bool DownloadJob::Change(const std::function<void(JobRecord&)>& change) {
  bool saved = false;
  {
    std::lock_guard save(saveMutex_);
    std::string text;
    {
      std::lock_guard lock(mutex_);
      change(record_);
      text = JobText(record_);
    }
    // The file is written outside `mutex_`, so Row and State are not held up by disk writes;
    // `saveMutex_` still keeps the writes in order.
    saved = ReplaceFileAtomically(JobFile(stateFolder_, id_), text);
  }
  Notify(false);  // never with a lock held: the program layer may wait for its window thread
  return saved;
}

void DownloadJob::Arrived(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    speed_.Add(bytes);
  }
  Notify(false);
}

void DownloadJob::Notify(bool now) {
  {
    std::lock_guard lock(mutex_);
    const auto time = std::chrono::steady_clock::now();
    // For example, notices at 0 ms and 100 ms: the second is dropped, and the next is let through
    // from 250 ms.
    if (!now && time - lastNotice_ < kNoticeEvery) return;
    lastNotice_ = time;
  }
  if (hooks_.changed) hooks_.changed();
}

DownloadRow DownloadJob::Row() const {
  std::lock_guard lock(mutex_);
  const JobRecord& r = record_;
  DownloadRow row{r.id, r.name, r.url, r.state, r.failure, r.failedSegment, r.httpStatus, r.failedFolder,
                  r.restarted, r.kind == JobKind::Hls};
  row.doneUnits = r.DoneUnits();
  row.totalUnits = r.totalUnits;
  row.bytesDone = r.bytesDone;
  row.bytesTotal = r.bytesTotal;
  if (row.isHls && row.doneUnits > 0 && row.totalUnits > 0) {
    // Divides before multiplying. For example, 30 MB over 3 of 10 segments gives 10 MB per
    // segment, so 100 MB in all.
    row.bytesTotal = r.bytesDone / row.doneUnits * row.totalUnits;  // an estimate from the segments so far
  }
  if (r.state == DownloadState::Running) {
    row.bytesPerSecond = speed_.BytesPerSecond();
    if (row.bytesPerSecond > 0 && row.bytesTotal > 0 && row.bytesTotal >= row.bytesDone) {  // else unknown
      row.secondsLeft = static_cast<double>(row.bytesTotal - row.bytesDone) / row.bytesPerSecond;
    }
  }
  row.folder = r.folder;
  row.outputPath = r.output;
  return row;
}

void DownloadJob::Start(const DownloadOptions& options) {
  // The thread of the last run must be joined before `thread_` is assigned again.
  Join();
  options_ = options;
  {
    std::lock_guard lock(mutex_);
    // The old signal stays aborted, so each run needs a fresh one; the stop target goes back to
    // Paused so the last run's target does not carry over.
    abort_ = std::make_unique<AbortSignal>();
    record_.state = DownloadState::Running;
    stopTo_ = DownloadState::Paused;
    speed_.Clear();
  }
  // Set before the thread starts, so the manager counts this job as running from here on.
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void DownloadJob::RequestStop(DownloadState after) {
  std::lock_guard lock(mutex_);
  stopTo_ = after;
  abort_->Abort();
}

void DownloadJob::Join() {
  // Joining from the job's own thread would throw std::system_error.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void DownloadJob::SetIdleState(DownloadState state) {
  Change([&](JobRecord& r) {
    r.state = state;
    if (state == DownloadState::Queued) {
      r.failure = DownloadFailure::None;
      r.failedSegment = r.httpStatus = 0;
      r.failedFolder.clear();
    }
  });
  // Change's own notice may be held back; an idle change is shown at once.
  Notify(true);
}

void DownloadJob::DeleteFiles() {
  const JobRecord record = Record();
  std::error_code error;
  // The partial file of an unfinished job goes; a finished job's output is kept.
  if (record.state != DownloadState::Done && !record.output.empty()) std::filesystem::remove(record.PartPath(), error);
  std::filesystem::remove_all(SideFolder(stateFolder_, id_), error);
  std::filesystem::remove(JobFile(stateFolder_, id_), error);
}

RunEnd DownloadJob::RunOnce() {
  const JobRecord record = Record();
  CurlSession session;
  const SourceProbe probe = ProbeSource(record.url, record.localNetworkAllowed, *abort_,
                                        {3, options_.retryDelayMs}, options_.stallSeconds, &session);
  if (probe.outcome.aborted) return RunEnd{DownloadFailure::None, 0, 0, {}, true};
  if (probe.outcome.failure != DownloadFailure::None) {
    return RunEnd{probe.outcome.failure, 0, probe.outcome.httpStatus, {}, false};
  }
  return probe.isHls ? RunHlsDownload(*this) : RunFileDownload(*this, probe);
}

void DownloadJob::Run() {
  RunEnd end;
  try {
    end = RunOnce();
  } catch (const std::exception&) {
    // Nothing an origin sends may end the program: a size it names that cannot be had fails
    // this download instead.
    end = RunEnd{DownloadFailure::BadPlaylist, 0, 0, {}, false};
  }
  End(end);
}

void DownloadJob::End(const RunEnd& end) {
  DownloadState after;
  {
    std::lock_guard lock(mutex_);
    after = stopTo_;
  }
  Change([&](JobRecord& r) {
    if (end.aborted || abort_->IsAborted()) {
      // A stop that comes after the download finished leaves it Done.
      if (r.state != DownloadState::Done) r.state = after;
    } else if (end.failure != DownloadFailure::None) {
      r.state = DownloadState::Failed;
      r.failure = end.failure;
      r.failedSegment = end.failedSegment;
      r.httpStatus = end.httpStatus;
      r.failedFolder = end.failedFolder;
    }
  });
  Notify(true);
  // Cleared before the hook, so the scheduler it wakes sees this job as no longer running.
  running_ = false;
  if (hooks_.ended) hooks_.ended();
}

}  // namespace mm::download
