/*
 * Holds the list of downloads and starts them. It restores each download from its .job file, adds
 * new ones and turns the user's pause, resume, retry, cancel and clear into changes on the jobs.
 * All of these take `Impl::mutex` briefly and then poke the scheduler thread. The scheduler starts
 * queued jobs up to the limit and deletes the files of cancelled jobs once their threads end. Jobs
 * report back through hooks: row changes go to the window's callback, and each finished run pokes
 * the scheduler.
 */
#include "download/download_manager.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "download/download_job.h"
#include "download/job_state.h"
#include "http/curl_transfer.h"
#include "util/small_file.h"
#include "util/user_directories.h"

namespace mm::download {

namespace {
// Caps how much of one .job file Restore reads.
constexpr std::size_t kMaxJobFileBytes = std::size_t{4} << 20;
}

// The jobs in the order they were added, and a scheduler thread that starts queued ones while
// fewer than the limit run and joins the threads of those that ended. Callers never wait for a
// job's thread: a caller on the window thread could otherwise wait for a job that waits for the
// window thread.
struct DownloadManager::Impl {
  DownloadOptions options;
  std::function<void()> onChange;
  mutable std::mutex changeMutex;  // of onChange alone: rows change while `mutex` is held
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<DownloadJob>> jobs;
  std::vector<std::shared_ptr<DownloadJob>> cancelled;  // stopping; their files go once they end
  // Ids start at 1; Restore raises this above the highest id it restores, so a new download never
  // reuses an id.
  std::uint64_t nextId = 1;
  // Guarded by `wakeMutex`, so Schedule's wait sees it together with `dirty`.
  bool closing = false;
  // The scheduler's wake-up has a lock of its own: a job's thread pokes it as its last act, and
  // the scheduler may be joining that thread with `mutex` held.
  std::mutex wakeMutex;
  // Set by Poke and cleared by the scheduler; because the wait checks it, a poke that comes while
  // the scheduler is busy is not lost.
  bool dirty = false;
  std::condition_variable wake;
  std::thread scheduler;

  std::shared_ptr<DownloadJob> Find(std::uint64_t id) const;
  std::shared_ptr<DownloadJob> Make(JobRecord record);
  bool Reserved(const std::filesystem::path& path, std::uint64_t id) const;
  void Poke();
  void Schedule();
  void StartQueued();
  void ReapCancelled(std::unique_lock<std::mutex>& lock);
  void Changed() const;
};

std::shared_ptr<DownloadJob> DownloadManager::Impl::Find(std::uint64_t id) const {
  for (const auto& job : jobs) {
    if (job->Id() == id) return job;
  }
  return nullptr;
}

std::shared_ptr<DownloadJob> DownloadManager::Impl::Make(JobRecord record) {
  JobHooks hooks;
  // The hooks hold a raw `Impl` pointer; the destructor joins every job's thread before `Impl`
  // goes.
  hooks.changed = [this] { Changed(); };
  hooks.ended = [this] { Poke(); };
  hooks.reserved = [this](const std::filesystem::path& path, std::uint64_t id) { return Reserved(path, id); };
  return std::make_shared<DownloadJob>(std::move(record), options.stateFolder, std::move(hooks));
}

void DownloadManager::Impl::Changed() const {
  std::function<void()> call;
  {
    std::lock_guard lock(changeMutex);
    call = onChange;
  }
  // Called outside `changeMutex`, so the callback may call SetOnChange without deadlock.
  if (call) call();
}

bool DownloadManager::Impl::Reserved(const std::filesystem::path& path, std::uint64_t id) const {
  std::lock_guard lock(mutex);
  for (const auto& job : jobs) {
    // The job's own output and part file are not a clash with itself.
    if (job->Id() == id) continue;
    const JobRecord record = job->Record();
    if (!record.output.empty() && (record.output == path || record.PartPath() == path)) return true;
  }
  return false;
}

void DownloadManager::Impl::Poke() {
  {
    std::lock_guard lock(wakeMutex);
    dirty = true;
  }
  wake.notify_all();
}

void DownloadManager::Impl::StartQueued() {
  // For example, with a limit of 2, one job running and jobs A and B queued, only A starts; the
  // jobs are started in list order.
  const int limit = std::clamp(options.maxRunning, 1, 4);
  int running = 0;
  for (const auto& job : jobs) running += job->Running() ? 1 : 0;
  for (const auto& job : jobs) {
    if (running >= limit) break;
    if (!job->Running() && job->State() == DownloadState::Queued) {
      job->Start(options);
      ++running;
    }
  }
}

void DownloadManager::Impl::ReapCancelled(std::unique_lock<std::mutex>& lock) {
  std::vector<std::shared_ptr<DownloadJob>> ended;
  for (auto it = cancelled.begin(); it != cancelled.end();) {
    if ((*it)->Running()) {
      ++it;
    } else {
      ended.push_back(*it);
      it = cancelled.erase(it);
    }
  }
  // Joining and deleting files happen without `mutex`, so Rows and the other calls are not held up
  // by disk work; the lock is taken again because the caller still holds it.
  lock.unlock();
  for (const auto& job : ended) {
    job->Join();
    job->DeleteFiles();
  }
  lock.lock();
}

void DownloadManager::Impl::Schedule() {
  for (;;) {
    {
      std::unique_lock waiting(wakeMutex);
      wake.wait(waiting, [&] { return dirty || closing; });
      // Once closing is set, a pending poke is dropped; the destructor stops the jobs itself.
      if (closing) return;
      dirty = false;
    }
    std::unique_lock lock(mutex);
    ReapCancelled(lock);
    StartQueued();
  }
}

DownloadManager::DownloadManager(DownloadOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  CreateUserDirectories(impl_->options.stateFolder);
  // Runs until the destructor sets `closing`.
  impl_->scheduler = std::thread([impl = impl_.get()] { impl->Schedule(); });
}

DownloadManager::~DownloadManager() {
  // Taken under the lock before the scheduler stops, so every job, including a cancelled one still
  // stopping, is stopped and joined.
  std::vector<std::shared_ptr<DownloadJob>> all;
  {
    std::lock_guard lock(impl_->mutex);
    all = impl_->jobs;
    all.insert(all.end(), impl_->cancelled.begin(), impl_->cancelled.end());
  }
  {
    std::lock_guard lock(impl_->wakeMutex);
    impl_->closing = true;
  }
  {
    std::lock_guard lock(impl_->changeMutex);
    // Notices from jobs that stop during shutdown then reach no window.
    impl_->onChange = nullptr;
  }
  impl_->wake.notify_all();
  // The scheduler is joined first, so it cannot start a job after the jobs have been told to stop.
  impl_->scheduler.join();
  for (const auto& job : all) job->StopForShutdown();
  for (const auto& job : all) job->Join();
  // Safe to read without the lock here, since the scheduler has ended; these are the cancels it
  // had not finished.
  for (const auto& job : impl_->cancelled) job->DeleteFiles();
}

void DownloadManager::SetOnChange(std::function<void()> onChange) {
  std::lock_guard lock(impl_->changeMutex);
  impl_->onChange = std::move(onChange);
}

void DownloadManager::Restore() {
  std::vector<JobRecord> records;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(impl_->options.stateFolder, error)) {
    if (entry.path().extension() != ".job") continue;
    const std::optional<std::string> text = ReadSmallFile(entry.path(), kMaxJobFileBytes);
    std::optional<JobRecord> record = text ? ParseJobText(*text) : std::nullopt;
    // A file whose name does not match its record's id is skipped, so a copied or renamed .job
    // file cannot bring in a second job with the same id.
    if (record && entry.path().filename() == JobFile({}, record->id).filename()) records.push_back(std::move(*record));
  }
  // Ids grow with each add, so sorting by id restores the order in which the jobs were added.
  std::sort(records.begin(), records.end(), [](const JobRecord& a, const JobRecord& b) { return a.id < b.id; });
  {
    std::lock_guard lock(impl_->mutex);
    for (JobRecord& record : records) {
      // A download that ran when the program ended goes on.
      if (record.state == DownloadState::Running) record.state = DownloadState::Queued;
      impl_->nextId = std::max(impl_->nextId, record.id + 1);
      impl_->jobs.push_back(impl_->Make(std::move(record)));
    }
  }
  // The poke starts the queued jobs, and Changed shows the restored rows.
  impl_->Poke();
  impl_->Changed();
}

Added DownloadManager::Add(const std::string& name, const std::string& url, const std::filesystem::path& folder,
                           bool localNetworkAllowed) {
  std::shared_ptr<DownloadJob> job;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& known : impl_->jobs) {
      // A second add of the same address adds nothing and gives back the job that already has it.
      if (known->Record().url == url) return Added{known->Id(), false};
    }
    JobRecord record;
    record.id = impl_->nextId++;
    record.name = name;
    record.url = url;
    record.folder = folder;
    record.localNetworkAllowed = localNetworkAllowed;
    // An address that is not a web address is still listed, but as failed, and Retry will not
    // queue it.
    if (!IsWebUrl(url)) {
      record.state = DownloadState::Failed;
      record.failure = DownloadFailure::NotWebAddress;
    }
    job = impl_->Make(std::move(record));
    impl_->jobs.push_back(job);
  }
  // Saved outside the lock; the job is already in the list, so Rows shows it.
  job->Save();
  impl_->Poke();
  impl_->Changed();
  return Added{job->Id(), true};
}

void DownloadManager::Pause(std::uint64_t id) {
  std::lock_guard lock(impl_->mutex);
  const auto job = impl_->Find(id);
  if (!job) return;
  if (job->Running()) {
    // A run ends asynchronously; End leaves the job Paused. Failed and Done jobs are left as they
    // are.
    job->RequestStop(DownloadState::Paused);
  } else if (job->State() == DownloadState::Queued) {
    job->SetIdleState(DownloadState::Paused);
  }
}

void DownloadManager::Resume(std::uint64_t id) {
  {
    std::lock_guard lock(impl_->mutex);
    const auto job = impl_->Find(id);
    if (!job) return;
    if (job->Running()) {
      // The run ends and End sets the job to Queued; the ended hook's poke then starts it again.
      job->RequestStop(DownloadState::Queued);  // a pause still under way: it goes on after
      return;
    }
    if (job->State() == DownloadState::Paused) job->SetIdleState(DownloadState::Queued);
  }
  impl_->Poke();
}

void DownloadManager::Retry(std::uint64_t id) {
  {
    std::lock_guard lock(impl_->mutex);
    const auto job = impl_->Find(id);
    if (!job || job->Running() || job->State() != DownloadState::Failed) return;
    if (!IsWebUrl(job->Record().url)) return;
    job->SetIdleState(DownloadState::Queued);
  }
  impl_->Poke();
}

void DownloadManager::Cancel(std::uint64_t id) {
  {
    std::lock_guard lock(impl_->mutex);
    auto it = std::find_if(impl_->jobs.begin(), impl_->jobs.end(), [&](const auto& job) { return job->Id() == id; });
    if (it == impl_->jobs.end()) return;
    (*it)->RequestStop(DownloadState::Paused);
    impl_->cancelled.push_back(*it);
    impl_->jobs.erase(it);
  }
  impl_->Poke();
  impl_->Changed();
}

void DownloadManager::ClearFinished() {
  std::vector<std::shared_ptr<DownloadJob>> done;
  {
    std::lock_guard lock(impl_->mutex);
    auto finished = [](const auto& job) { return !job->Running() && job->State() == DownloadState::Done; };
    std::copy_if(impl_->jobs.begin(), impl_->jobs.end(), std::back_inserter(done), finished);
    // Only finished jobs that are not running are removed; every other job stays in its place.
    impl_->jobs.erase(std::remove_if(impl_->jobs.begin(), impl_->jobs.end(), finished), impl_->jobs.end());
  }
  for (const auto& job : done) job->DeleteFiles();  // the state; the finished file stays
  impl_->Changed();
}

void DownloadManager::SetLimits(int maxRunning, int connections) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->options.maxRunning = std::clamp(maxRunning, 1, 4);
    // Jobs copy the options when they start, so a new connection count reaches running jobs only
    // at their next start; the poke starts more jobs now if the limit was raised.
    impl_->options.connections = std::clamp(connections, 1, 16);
  }
  impl_->Poke();
}

std::vector<DownloadRow> DownloadManager::Rows() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<DownloadRow> rows;
  // In the order the jobs were added; cancelled jobs are no longer listed.
  for (const auto& job : impl_->jobs) rows.push_back(job->Row());
  return rows;
}

int DownloadManager::Unfinished() const {
  std::lock_guard lock(impl_->mutex);
  int count = 0;
  for (const auto& job : impl_->jobs) {
    const DownloadState state = job->State();
    // Failed and Done jobs are not counted.
    count += state == DownloadState::Queued || state == DownloadState::Running || state == DownloadState::Paused;
  }
  return count;
}

}  // namespace mm::download
