#pragma once
// A download's recent speed: bytes over the last few seconds, so that the row shows what the
// connections do now rather than an average since the start.

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace mm::download {

class SpeedMeter {
 public:
  using Clock = std::chrono::steady_clock;
  void Add(std::uint64_t bytes, Clock::time_point now = Clock::now());
  // Bytes a second over the window; 0 with too little to tell.
  double BytesPerSecond(Clock::time_point now = Clock::now()) const;
  void Clear() { samples_.clear(), total_ = 0; }

 private:
  static constexpr std::chrono::milliseconds kWindow{3000};
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;  // time, total bytes then
  std::uint64_t total_ = 0;
};

}  // namespace mm::download
