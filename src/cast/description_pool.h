#pragma once
// Where the receive threads hand announcements over for their descriptions to be fetched. A
// few fetches run at once on a small pool of threads, so that one slow or silent LOCATION never
// holds back another device, and the receive threads go straight back to reading datagrams.
//
// What the network can send is bounded here: a LOCATION being fetched (or waiting) is not
// queued a second time, a LOCATION that failed or described no renderer is left alone for a
// while, a device already
// recorded is not fetched again, and the queue and the registry have a size they never pass.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cast/device_description.h"

namespace mm {

struct DescriptionPoolOptions {
  int fetchers = 4;                 // fetches at once
  std::size_t maxWaiting = 64;      // announcements queued beyond the running fetches
  long failureCooldownMs = 30000;   // a LOCATION that failed (or described no renderer) is not fetched again before
};

class DescriptionPool {
 public:
  // `context` (its registry, callback, abort signal and lock) must outlive the pool.
  explicit DescriptionPool(AnnouncementContext context, DescriptionPoolOptions options = {});
  // Stops.
  ~DescriptionPool();
  DescriptionPool(const DescriptionPool&) = delete;
  DescriptionPool& operator=(const DescriptionPool&) = delete;

  // Reads one datagram from `sender` (dotted IPv4) and queues the fetch of its description
  // when it may be a new device. Never waits for a fetch. False when it was dropped (nothing
  // usable, a LOCATION elsewhere than the sender, known, already queued, failed a moment ago,
  // the queue or the registry full, stopped).
  bool Submit(std::string_view message, std::string_view sender);

  // Drops what waits and joins the fetchers; a fetch in flight ends with the context's abort
  // signal (which the owner sets first) or its time-out. Later submits are dropped.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  void FetchLoop();
  bool FailedRecently(const std::string& location, Clock::time_point now);

  AnnouncementContext context_;
  DescriptionPoolOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Announcement> waiting_;
  std::set<std::string> pending_;  // LOCATIONs waiting or being fetched
  std::map<std::string, Clock::time_point> failedAt_;
  bool stopping_ = false;
  std::vector<std::thread> fetchers_;
};

}  // namespace mm
