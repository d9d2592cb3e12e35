/*
 * Carries bytes from the origin thread to the TV's connection: the origin thread calls
 * BeginSegment before each segment, Write for its bytes and Finish at the end, while the
 * connection calls Read until it returns 0. One mutex guards all state and one condition variable
 * wakes both sides on every change. Each wait re-checks closed_, so Close releases both sides at
 * once.
 */
#include "relay/stream_pipe.h"

#include <algorithm>
#include <cstring>

namespace mm::relay {

StreamPipe::StreamPipe(std::size_t capacityBytes, int segmentsAhead)
    : capacity_(capacityBytes), segmentsAhead_(segmentsAhead) {}

bool StreamPipe::BeginSegment() {
  std::unique_lock lock(mutex_);
  // Example with segmentsAhead 2 while the reader is in segment 0: since writerSegment_ starts at
  // -1, the writer may begin segments 0, 1 and 2, and the fourth call waits until the reader
  // reaches segment 1.
  changed_.wait(lock, [&] { return closed_ || writerSegment_ + 1 - readerSegment_ <= segmentsAhead_; });
  if (closed_) return false;
  ++writerSegment_;
  return true;
}

bool StreamPipe::Write(std::string_view bytes) {
  // Large writes go in slices, so one big piece cannot overrun the bound.
  const std::size_t slice = std::max<std::size_t>(capacity_ / 4, 1);
  while (!bytes.empty()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || buffered_ < capacity_; });
    if (closed_) return false;
    // Each piece takes at most a slice and the free room, so buffered_ never exceeds capacity_.
    // Bytes written before any BeginSegment are tagged as segment 0.
    std::size_t n = std::min({bytes.size(), slice, capacity_ - buffered_});
    pieces_.push_back(Piece{std::string(bytes.substr(0, n)), 0, std::max<std::int64_t>(writerSegment_, 0)});
    buffered_ += n;
    bytes.remove_prefix(n);
    changed_.notify_all();
  }
  return true;
}

void StreamPipe::Finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  changed_.notify_all();
}

std::size_t StreamPipe::Read(char* out, std::size_t max) {
  bool timedOut = false;
  return Read(out, max, -1, timedOut);
}

std::size_t StreamPipe::Read(char* out, std::size_t max, int waitMs, bool& timedOut) {
  timedOut = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  std::unique_lock lock(mutex_);
  while (!closed_ && pieces_.empty() && !finished_) {
    // Everything written has been read: the reader has caught up with the segment being
    // written, even when the segments before it brought no bytes.
    if (readerSegment_ < writerSegment_) {
      // Without this catch-up, segments that brought no bytes would keep readerSegment_ behind,
      // and BeginSegment's bound could wait for ever.
      readerSegment_ = writerSegment_;
      changed_.notify_all();
    }
    if (waitMs < 0) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, until) == std::cv_status::timeout && !closed_ && pieces_.empty() &&
               !finished_) {
      timedOut = true;
      return 0;
    }
  }
  // After Close any buffered bytes are dropped. After Finish the remaining pieces are still
  // drained, and only an empty pipe returns 0.
  if (closed_ || pieces_.empty()) return 0;
  std::size_t done = 0;
  while (done < max && !pieces_.empty()) {
    Piece& piece = pieces_.front();
    // The reader's segment follows the bytes it takes, so BeginSegment can proceed once the TV has
    // moved into a later segment.
    readerSegment_ = piece.segment;
    std::size_t n = std::min(max - done, piece.bytes.size() - piece.read);
    std::memcpy(out + done, piece.bytes.data() + piece.read, n);
    piece.read += n;
    done += n;
    buffered_ -= n;
    if (piece.read == piece.bytes.size()) pieces_.pop_front();
  }
  // Wakes a writer waiting for room or for the reader to advance.
  changed_.notify_all();
  return done;
}

void StreamPipe::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool StreamPipe::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t StreamPipe::BufferedBytes() const {
  std::lock_guard lock(mutex_);
  return buffered_;
}

}  // namespace mm::relay
