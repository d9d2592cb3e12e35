#pragma once
// One segment on its way from the origin to the output. Its bytes are held in memory while the
// download's budget allows, and go to a file in the side folder beyond that, so that a download
// holds a bounded amount in memory whatever its segments' sizes and however many connections
// fetch at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "download/output_file.h"

namespace mm::download {

// The bytes a download may hold in memory, shared by its connections.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t bytes) : left_(static_cast<std::int64_t>(bytes)) {}
  bool Take(std::size_t bytes);
  void Give(std::size_t bytes) { left_ += static_cast<std::int64_t>(bytes); }

 private:
  std::atomic<std::int64_t> left_;
};

class SegmentBuffer {
 public:
  // One for each connection, for segment after segment. The memory it holds counts against
  // `budget`.
  explicit SegmentBuffer(MemoryBudget& budget) : budget_(budget) {}
  ~SegmentBuffer();
  SegmentBuffer(const SegmentBuffer&) = delete;
  SegmentBuffer& operator=(const SegmentBuffer&) = delete;

  // Empties it for a segment (or another attempt at one); `spill`: the file its bytes go to
  // once the budget is spent.
  void Begin(std::filesystem::path spill);
  DownloadFailure Append(std::string_view bytes);
  std::uint64_t Size() const { return size_; }
  // The first bytes (up to 1 KiB), to tell video from anything else.
  std::string_view Head() const { return head_; }

  // Writes it all into `out` at `offset`.
  DownloadFailure WriteTo(OutputFile& out, std::uint64_t offset);
  // Keeps it as the file `path` (in the side folder), for its turn to come.
  DownloadFailure KeepAs(const std::filesystem::path& path);

 private:
  // Takes room for `more` bytes in memory from the budget; false when there is none.
  bool Hold(std::size_t more);

  MemoryBudget& budget_;
  std::filesystem::path spillPath_;
  std::string memory_;
  std::size_t taken_ = 0;  // of the budget: the capacity of `memory_`
  OutputFile spill_;
  bool spillMade_ = false;
  std::uint64_t spilled_ = 0;
  std::uint64_t size_ = 0;
  std::string head_;
};

}  // namespace mm::download
