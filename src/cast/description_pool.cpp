/*
 * Queues announcements from the receive threads and fetches their descriptions on a fixed set of
 * worker threads started at construction. Submit filters each announcement and queues it, and
 * FetchLoop takes from the front and runs DescribeDevice outside the lock. The queue, the set of
 * LOCATIONs in flight, the failure times and the stop flag are all shared under `mutex_`. Stop
 * must run before the context it was given goes away.
 */
#include "cast/description_pool.h"

#include <utility>

namespace mm {

namespace {
// The failure list is trimmed of old entries when it grows past this, so that a flood of
// made-up LOCATIONs costs bounded memory.
constexpr std::size_t kFailuresKept = 256;
}  // namespace

DescriptionPool::DescriptionPool(AnnouncementContext context, DescriptionPoolOptions options)
    : context_(std::move(context)), options_(options) {
  // The threads start in the body, so every member they read is already constructed.
  for (int i = 0; i < options_.fetchers; ++i) fetchers_.emplace_back([this] { FetchLoop(); });
}

DescriptionPool::~DescriptionPool() { Stop(); }

bool DescriptionPool::FailedRecently(const std::string& location, Clock::time_point now) {
  const auto cooldown = std::chrono::milliseconds(options_.failureCooldownMs);
  auto found = failedAt_.find(location);
  if (found == failedAt_.end()) return false;
  // With the default 30000 ms, a LOCATION that failed at t is dropped at t+10 s. At t+31 s its
  // entry is erased here, and the fetch may run again.
  if (now - found->second < cooldown) return true;
  failedAt_.erase(found);
  return false;
}

bool DescriptionPool::Submit(std::string_view message, std::string_view sender) {
  Announcement announcement = ReadAnnouncement(message, sender);
  if (!announcement.Usable()) return false;
  if (IsKnownDevice(context_.registry, announcement)) return false;
  {
    auto guard = context_.registry.lock.Read();
    if (context_.registry.devices.Count() >= kMaxRegistryDevices) return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || waiting_.size() >= options_.maxWaiting) return false;
    // `pending_` keeps a LOCATION that is waiting or being fetched from being queued a second
    // time.
    if (pending_.count(announcement.location) || FailedRecently(announcement.location, Clock::now())) return false;
    pending_.insert(announcement.location);
    waiting_.push_back(std::move(announcement));
  }
  // Notified after the lock is released, so the woken fetcher does not block on it.
  wake_.notify_one();
  return true;
}

void DescriptionPool::FetchLoop() {
  for (;;) {
    Announcement announcement;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      announcement = std::move(waiting_.front());
      waiting_.pop_front();
    }
    const AnnouncementResult result = DescribeDevice(announcement, context_);
    std::lock_guard lock(mutex_);
    // From the pop until here the LOCATION stays in `pending_`, so no Submit can queue it while
    // its fetch runs.
    pending_.erase(announcement.location);
    // A description that could not be had, or that describes nothing to cast to (a router, a
    // media server's announcements of each of its services), rests before it is fetched again.
    if (result != AnnouncementResult::kUnreachable && result != AnnouncementResult::kNotRenderer) continue;
    const Clock::time_point now = Clock::now();
    // Expired entries go first. If 256 or more are still within the cooldown, all are cleared, so
    // the map never passes the bound.
    if (failedAt_.size() >= kFailuresKept) {
      for (auto entry = failedAt_.begin(); entry != failedAt_.end();) {
        entry = now - entry->second >= std::chrono::milliseconds(options_.failureCooldownMs) ? failedAt_.erase(entry)
                                                                                            : std::next(entry);
      }
      if (failedAt_.size() >= kFailuresKept) failedAt_.clear();
    }
    failedAt_[announcement.location] = now;
  }
}

void DescriptionPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor after an explicit Stop, finds nothing left to join.
    if (stopping_ && fetchers_.empty()) return;
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  // Joined without `mutex_` held, because each fetcher needs it to see `stopping_` and return.
  for (std::thread& fetcher : fetchers_) {
    if (fetcher.joinable()) fetcher.join();
  }
  fetchers_.clear();
}

}  // namespace mm
