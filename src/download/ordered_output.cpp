/*
 * Writes an HLS download's segments to the .part file in playlist order while they complete on
 * several threads. Open runs first and brings the file in line with the job record. Each Complete
 * then appends its segment or parks it in the side folder, and Settle drains parked segments that
 * follow and records the progress. mutex_ guards every write to file_.
 */
#include "download/ordered_output.h"

#include <system_error>

namespace mm::download {

OrderedOutput::OrderedOutput(JobContext& job, const hls::MediaPlaylist& media, std::vector<std::string> maps,
                             std::filesystem::path sideFolder)
    : job_(job), media_(media), maps_(std::move(maps)), side_(std::move(sideFolder)) {}

std::filesystem::path OrderedOutput::SegmentFile(std::size_t index) const {
  return side_ / std::to_string(index);
}

DownloadFailure OrderedOutput::Open() {
  const JobRecord record = job_.Record();
  std::error_code error;
  // With no .part file the written bytes are gone: written and outputBytes return to 0 and
  // bytesDone loses outputBytes, clamped at 0, so 900 done with 600 in the output leaves 300.
  if (!std::filesystem::exists(record.PartPath(), error) && record.written > 0) {
    job_.Change([](JobRecord& r) {
      r.bytesDone -= std::min(r.bytesDone, r.outputBytes);
      r.written = r.outputBytes = 0;
    });
  }
  std::lock_guard lock(mutex_);
  if (DownloadFailure failure = file_.Open(record.PartPath()); failure != DownloadFailure::None) return failure;
  const JobRecord now = job_.Record();
  // Cuts off whatever a crash left after the last recorded segment, so the next one is appended
  // where the record says the output ends.
  if (DownloadFailure failure = file_.Resize(now.outputBytes); failure != DownloadFailure::None) return failure;
  // Segments aside whose turn came when the disk was full go in now: nothing else would.
  return Settle(now.written, now.outputBytes, 0);
}

DownloadFailure OrderedOutput::Settle(std::uint64_t written, std::uint64_t length, std::uint64_t arrived) {
  std::vector<std::uint64_t> drained;
  // A failure while draining leaves the state at what is whole; the next run cuts the rest.
  const DownloadFailure failure = DrainAside(written, length, drained);
  job_.Change([&](JobRecord& r) {
    r.written = written;
    r.outputBytes = length;
    r.bytesDone += arrived;
    for (std::uint64_t n : drained) r.aside.erase(n);
  });
  std::error_code error;
  // Side files go only after the record stops listing them, so a crash in between leaves spare
  // files, not entries naming missing ones.
  for (std::uint64_t n : drained) std::filesystem::remove(SegmentFile(n), error);
  return failure;
}

DownloadFailure OrderedOutput::AppendMapFor(std::size_t index, std::uint64_t& length) {
  const int map = media_.segments[index].map;
  // A map goes only where one begins: segments 0 to 2 on map 0 and 3 on map 1 get map 0 before 0
  // and map 1 before 3. A negative map means none.
  if (map < 0 || (index > 0 && media_.segments[index - 1].map == map)) return DownloadFailure::None;
  const std::string& bytes = maps_[static_cast<std::size_t>(map)];
  if (DownloadFailure failure = file_.WriteAt(length, bytes); failure != DownloadFailure::None) return failure;
  length += bytes.size();
  return DownloadFailure::None;
}

DownloadFailure OrderedOutput::DrainAside(std::uint64_t& written, std::uint64_t& length,
                                          std::vector<std::uint64_t>& drained) {
  const JobRecord record = job_.Record();
  while (record.aside.count(written)) {
    std::uint64_t end = length;  // committed only once the whole segment is in
    if (DownloadFailure failure = AppendMapFor(written, end); failure != DownloadFailure::None) return failure;
    std::uint64_t copied = 0;
    DownloadFailure failure = CopyInto(SegmentFile(written), file_, end, copied);
    if (failure != DownloadFailure::None) return failure;
    length = end + copied;
    drained.push_back(written++);
  }
  return DownloadFailure::None;
}

DownloadFailure OrderedOutput::Complete(std::size_t index, SegmentBuffer& buffer) {
  std::unique_lock lock(mutex_);
  JobRecord record = job_.Record();
  if (index != record.written) {
    // Its turn has not come: it goes aside without holding up the segments that can be written.
    lock.unlock();
    if (DownloadFailure failure = buffer.KeepAs(SegmentFile(index)); failure != DownloadFailure::None) return failure;
    lock.lock();
    job_.Change([&](JobRecord& r) {
      r.aside.insert(index);
      r.bytesDone += buffer.Size();
    });
    // Its turn may have come meanwhile, with nobody left to take it in.
    record = job_.Record();
    // A thread that reached this index while the lock was free drained aside before this index was
    // in it.
    return index == record.written ? Settle(record.written, record.outputBytes, 0) : DownloadFailure::None;
  }
  std::uint64_t length = record.outputBytes;
  DownloadFailure failure = AppendMapFor(index, length);
  if (failure == DownloadFailure::None) failure = buffer.WriteTo(file_, length);
  if (failure != DownloadFailure::None) return failure;
  // Only this buffer's bytes are added; drained segments were counted in bytesDone when set aside.
  return Settle(record.written + 1, length + buffer.Size(), buffer.Size());
}

bool OrderedOutput::Close() {
  std::lock_guard lock(mutex_);
  const JobRecord record = job_.Record();
  const bool whole = record.written == media_.segments.size() && file_.Size() == record.outputBytes;
  file_.Close();
  return whole;
}

}  // namespace mm::download
