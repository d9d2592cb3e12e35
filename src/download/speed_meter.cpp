/*
 * Tracks recent throughput as (time, running total) samples, merging adds within 100 ms and
 * dropping samples beyond the 3-second window while keeping one older baseline.
 */
#include "download/speed_meter.h"

namespace mm::download {

void SpeedMeter::Add(std::uint64_t bytes, Clock::time_point now) {
  total_ += bytes;
  if (samples_.empty() || now - samples_.back().first >= std::chrono::milliseconds(100)) {
    samples_.emplace_back(now, total_);
  } else {
    samples_.back().second = total_;
  }
  while (samples_.size() > 2 && now - samples_[1].first > kWindow) samples_.pop_front();
}

double SpeedMeter::BytesPerSecond(Clock::time_point now) const {
  // A last sample older than the window means the transfer has stalled.
  if (samples_.size() < 2 || now - samples_.back().first > kWindow) return 0;
  const double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
  if (seconds < 0.2) return 0;
  return static_cast<double>(total_ - samples_.front().second) / seconds;
}

}  // namespace mm::download
