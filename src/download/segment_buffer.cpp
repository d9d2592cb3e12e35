/*
 * Holds one segment's bytes for one connection: in memory drawn from a shared MemoryBudget, and in
 * a spill file once that budget refuses more. Begin resets it for each segment, Append adds bytes,
 * and WriteTo or KeepAs hands them on. Memory bytes always come before spilled ones, so writing
 * the memory and then the spill keeps the order. The destructor reuses Begin to delete any spill
 * file, then returns all the budget it holds.
 */
#include "download/segment_buffer.h"

#include <algorithm>
#include <system_error>

namespace mm::download {

namespace {
constexpr std::size_t kHeadBytes = 1024;
constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
}

bool MemoryBudget::Take(std::size_t bytes) {
  const auto wanted = static_cast<std::int64_t>(bytes);
  std::int64_t left = left_.load();
  // On failure compare_exchange_weak reloads `left`, so the loop retries with the current value
  // and gives up only once less than `bytes` is left.
  while (left >= wanted) {
    if (left_.compare_exchange_weak(left, left - wanted)) return true;
  }
  return false;
}

SegmentBuffer::~SegmentBuffer() {
  Begin(spillPath_);
  budget_.Give(taken_);
}

void SegmentBuffer::Begin(std::filesystem::path spill) {
  memory_.clear();
  // The memory stays for the next segment of this connection (fresh pages for every segment
  // cost more than the bytes), unless it is more than a usual segment needs.
  if (taken_ > kKeptBytes) {
    std::string().swap(memory_);
    budget_.Give(taken_);
    taken_ = 0;
  }
  if (spillMade_) {
    spill_.Close();
    std::error_code error;
    std::filesystem::remove(spillPath_, error);
    spillMade_ = false;
  }
  spillPath_ = std::move(spill);
  spilled_ = size_ = 0;
  head_.clear();
}

bool SegmentBuffer::Hold(std::size_t more) {
  const std::size_t need = memory_.size() + more;
  if (need <= taken_) return true;
  // Doubles the capacity to keep reservations rare. With 1000 taken and 1500 needed, it asks for
  // 1000 more to reach 2000; if the budget cannot spare that, it asks for only the 500 the need
  // requires.
  std::size_t capacity = std::max(need, taken_ * 2);
  if (!budget_.Take(capacity - taken_)) {
    capacity = need;
    if (!budget_.Take(capacity - taken_)) return false;
  }
  taken_ = capacity;
  memory_.reserve(capacity);
  return true;
}

DownloadFailure SegmentBuffer::Append(std::string_view bytes) {
  if (head_.size() < kHeadBytes) head_.append(bytes.substr(0, kHeadBytes - head_.size()));
  size_ += bytes.size();
  // Once a spill file exists, every later byte goes there even if memory frees up, so the bytes
  // stay in arrival order.
  if (!spillMade_ && Hold(bytes.size())) {
    memory_.append(bytes);
    return DownloadFailure::None;
  }
  if (!spill_.IsOpen()) {
    spillMade_ = true;
    if (DownloadFailure failure = spill_.Open(spillPath_); failure != DownloadFailure::None) return failure;
    if (DownloadFailure failure = spill_.Resize(0); failure != DownloadFailure::None) return failure;
  }
  const DownloadFailure failure = spill_.WriteAt(spilled_, bytes);
  spilled_ += bytes.size();
  return failure;
}

DownloadFailure SegmentBuffer::WriteTo(OutputFile& out, std::uint64_t offset) {
  if (DownloadFailure failure = out.WriteAt(offset, memory_); failure != DownloadFailure::None) return failure;
  if (!spillMade_) return DownloadFailure::None;
  spill_.Close();
  std::uint64_t copied = 0;
  return CopyInto(spillPath_, out, offset + memory_.size(), copied);
}

DownloadFailure SegmentBuffer::KeepAs(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  OutputFile file;
  std::error_code error;
  std::filesystem::remove(temporary, error);
  if (DownloadFailure failure = file.Open(temporary); failure != DownloadFailure::None) return failure;
  DownloadFailure failure = WriteTo(file, 0);
  file.Close();
  if (failure == DownloadFailure::None) {
    std::filesystem::rename(temporary, path, error);
    if (error) failure = WriteFailure(error.value());
  }
  if (failure != DownloadFailure::None) std::filesystem::remove(temporary, error);
  return failure;
}

}  // namespace mm::download
