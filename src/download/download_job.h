#pragma once
// One download as the manager holds it: its record, kept on disk after every change, and the
// thread that runs it. Stopping is asked for and never waited on by the caller: the thread
// ends its connections, leaves the state it was asked for, and tells the manager it is done.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "download/job_context.h"
#include "download/speed_meter.h"
#include "http/abort_signal.h"

namespace mm::download {

struct JobHooks {
  std::function<void()> changed;  // the row changed (throttled by the job)
  std::function<void()> ended;    // the thread is about to end: join it
  std::function<bool(const std::filesystem::path&, std::uint64_t id)> reserved;
};

class DownloadJob final : public JobContext {
 public:
  DownloadJob(JobRecord record, std::filesystem::path stateFolder, JobHooks hooks);
  ~DownloadJob() override;
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  DownloadRow Row() const;
  std::uint64_t Id() const { return id_; }
  DownloadState State() const;

  // Starts a run with `options` (the job must be queued and not running).
  void Start(const DownloadOptions& options);
  // Ends a run; the job is left in `after` (Paused, or Queued to go on at the next start).
  void RequestStop(DownloadState after);
  // Ends a run for the program's end: it goes on at the next start, unless a pause was asked.
  void StopForShutdown();
  bool Running() const { return running_.load(); }
  // Joins a run whose thread has ended (or is ending).
  void Join();
  // Sets the state of a job that does not run; clears the failure for Queued.
  void SetIdleState(DownloadState state);
  // Deletes its partial file, side folder and state file (a job that does not run).
  void DeleteFiles();
  // Writes the record again, as it is.
  bool Save();

  // JobContext
  const AbortSignal& Abort() const override { return *abort_; }
  const DownloadOptions& Options() const override { return options_; }
  std::filesystem::path StateFolder() const override { return stateFolder_; }
  JobRecord Record() const override;
  bool Change(const std::function<void(JobRecord&)>& change) override;
  void Arrived(std::uint64_t bytes) override;
  bool Reserved(const std::filesystem::path& path) const override { return hooks_.reserved(path, id_); }

 private:
  void Run();
  RunEnd RunOnce();
  void End(const RunEnd& end);
  void Notify(bool now);

  const std::uint64_t id_;
  const std::filesystem::path stateFolder_;
  const JobHooks hooks_;
  mutable std::mutex mutex_;
  JobRecord record_;
  SpeedMeter speed_;
  std::chrono::steady_clock::time_point lastNotice_{};
  std::mutex saveMutex_;  // saves in the order of the changes they write
  DownloadOptions options_;
  std::unique_ptr<AbortSignal> abort_;
  DownloadState stopTo_ = DownloadState::Paused;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace mm::download
