#pragma once
// The hand-over between the thread that reads the origin and the connection that feeds the TV.
// It holds a bounded number of bytes and lets the origin side run at most a few segments ahead
// of the TV, so a stream costs the same memory whatever its segments weigh, and the origin is
// read no faster than the TV plays. Either side can end it; both wake at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace mm::relay {

class StreamPipe {
 public:
  StreamPipe(std::size_t capacityBytes, int segmentsAhead);
  StreamPipe(const StreamPipe&) = delete;
  StreamPipe& operator=(const StreamPipe&) = delete;

  // Origin side. BeginSegment waits until the reader is within `segmentsAhead` segments of
  // the next one; Write waits for room. Both return false once the pipe is closed.
  bool BeginSegment();
  bool Write(std::string_view bytes);
  // The stream is complete; `status` is empty after a normal end, else the reason it ended.
  void Finish();

  // Reader side: up to `max` bytes, waiting for them; 0 at the end or after Close. With a
  // `waitMs`, waits that long at most: 0 with `timedOut` set when nothing came meanwhile.
  std::size_t Read(char* out, std::size_t max);
  std::size_t Read(char* out, std::size_t max, int waitMs, bool& timedOut);
  // Ends the pipe from either side (the TV went away, the relay stops).
  void Close();

  bool Closed() const;
  std::size_t BufferedBytes() const;

 private:
  struct Piece {
    std::string bytes;
    std::size_t read = 0;
    std::int64_t segment = 0;
  };

  const std::size_t capacity_;
  const int segmentsAhead_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
  std::size_t buffered_ = 0;
  std::int64_t writerSegment_ = -1;  // the segment being written
  std::int64_t readerSegment_ = 0;   // the segment the reader is in
  bool finished_ = false;
  bool closed_ = false;
};

}  // namespace mm::relay
