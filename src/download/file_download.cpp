#include "download/file_download.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "download/output_file.h"
#include "download/output_path.h"
#include "hls/origin_client.h"
#include "http/abort_signal.h"
#include "http/curl_transfer.h"

namespace mm::download {

namespace {

constexpr std::uint64_t kMinPiece = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxPieces = 100000;
constexpr std::uint64_t kStreamStateEvery = std::uint64_t{4} << 20;

// The first byte of "Content-Range: bytes 100-199/1000".
std::optional<std::uint64_t> RangeStart(const std::string& contentRange) {
  const std::size_t blank = contentRange.find(' ');
  const std::size_t dash = contentRange.find('-');
  if (blank == std::string::npos || dash == std::string::npos || dash < blank) return std::nullopt;
  try {
    return std::stoull(contentRange.substr(blank + 1, dash - blank - 1));
  } catch (...) {
    return std::nullopt;
  }
}

// Takes the file as this download's: the first time, and again when it is no longer the same
// size (the origin changed it; the pieces fetched belong to another file).
void Adopt(JobContext& job, const SourceProbe& probe) {
  const JobRecord record = job.Record();
  const bool ranges = probe.ranges && probe.size > 0;
  const bool changed = record.kind == JobKind::File && (record.bytesTotal != probe.size || record.ranges != ranges);
  std::error_code error;
  if (changed) std::filesystem::remove(record.PartPath(), error);
  const std::filesystem::path output =
      record.output.empty() ? ChooseOutputPath(job, record, FileExtension(record.url, probe.contentType)) : record.output;
  job.Change([&](JobRecord& r) {
    if (changed || r.kind != JobKind::File || !ranges) {
      r.restarted = r.restarted || (changed && r.bytesDone > 0);
      r.pieces.clear();
      r.bytesDone = 0;
    }
    r.kind = JobKind::File;
    r.output = output;
    r.ranges = ranges;
    r.bytesTotal = r.totalUnits = probe.size;
    r.pieceBytes = std::max(kMinPiece, (probe.size + kMaxPieces - 1) / kMaxPieces);
  });
}

// A run of pieces next to each other, fetched with one request: the file's pieces are split
// into one span per connection, so that each connection waits for the origin's answer once,
// not once a piece; each piece still counts done as soon as it is all on disk.
struct Span {
  std::uint64_t first = 0, end = 0;  // pieces [first, end)
};

// The missing pieces as spans, at most `connections` of about equal length.
std::vector<Span> SpansOf(const JobRecord& record, std::uint64_t count, int connections) {
  std::vector<std::uint64_t> missing;
  for (std::uint64_t n = 0; n < count; ++n) {
    if (!record.pieces.count(n)) missing.push_back(n);
  }
  std::vector<Span> spans;
  std::uint64_t quota = 0;  // of the span being filled: what is left shared by the spans left
  for (std::size_t i = 0; i < missing.size(); ++i) {
    const bool joins = !spans.empty() && spans.back().end == missing[i] && spans.back().end - spans.back().first < quota;
    if (joins) {
      ++spans.back().end;
      continue;
    }
    const std::uint64_t spansLeft = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(connections) - spans.size());
    quota = (missing.size() - i + spansLeft - 1) / spansLeft;
    spans.push_back({missing[i], missing[i] + 1});
  }
  return spans;
}

// What the connections of a ranged run share.
class RangedRun {
 public:
  RangedRun(JobContext& job, OutputFile& file) : job_(job), file_(file), forward_(&job.Abort(), [this] { abort_.Abort(); }) {}
  RunEnd Run();

 private:
  void Work();
  std::optional<Span> Take();
  AttemptResult Attempt(Span& span, CurlSession& session);
  DownloadFailure Write(std::uint64_t offset, std::string_view bytes);
  std::uint64_t PieceLength(std::uint64_t piece) const {
    return std::min(record_.pieceBytes, record_.bytesTotal - piece * record_.pieceBytes);
  }

  JobContext& job_;
  OutputFile& file_;
  AbortSignal abort_;
  AbortSubscription forward_;
  std::mutex mutex_, fileMutex_;
  std::vector<Span> spans_;
  std::size_t next_ = 0;
  RunEnd end_;
  JobRecord record_;  // as the run began: size and piece length
};

RunEnd RangedRun::Run() {
  record_ = job_.Record();
  const std::uint64_t count = (record_.bytesTotal + record_.pieceBytes - 1) / record_.pieceBytes;
  const int connections = std::clamp(job_.Options().connections, 1, 16);
  spans_ = SpansOf(record_, count, connections);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < spans_.size(); ++i) workers.emplace_back([this] { Work(); });
  for (std::thread& worker : workers) worker.join();
  if (end_.failure == DownloadFailure::None && job_.Abort().IsAborted()) end_.aborted = true;
  return end_;
}

std::optional<Span> RangedRun::Take() {
  std::lock_guard lock(mutex_);
  if (abort_.IsAborted() || next_ >= spans_.size()) return std::nullopt;
  return spans_[next_++];
}

DownloadFailure RangedRun::Write(std::uint64_t offset, std::string_view bytes) {
  std::lock_guard lock(fileMutex_);
  return file_.WriteAt(offset, bytes);
}

// One request for what is left of `span`; the pieces it completes leave the span as they do.
AttemptResult RangedRun::Attempt(Span& span, CurlSession& session) {
  const std::uint64_t offset = span.first * record_.pieceBytes;
  const std::uint64_t length = std::min(span.end * record_.pieceBytes, record_.bytesTotal) - offset;
  AttemptResult result;
  std::uint64_t got = 0, pieceEnd = PieceLength(span.first);
  hls::StreamedFetch fetch;
  fetch.url = record_.url;
  fetch.headerLines = {hls::RangeLine(offset, length)};
  fetch.abort = &abort_;
  fetch.localNetworkAllowed = record_.localNetworkAllowed;
  fetch.stallTimeoutS = job_.Options().stallSeconds;
  fetch.session = &session;
  fetch.receiveBufferBytes = kReceiveBufferBytes;
  fetch.onHead = [&](const hls::OriginHead& head) {
    result.status = head.status;
    // A 200 is the whole file: an origin that stopped answering ranges, asked again.
    return head.status == 206 && RangeStart(head.Header("Content-Range")) == offset;
  };
  fetch.onBody = [&](std::string_view bytes) {
    bytes = bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), length - got)));
    job_.Arrived(bytes.size());
    if ((result.failure = Write(offset + got, bytes)) != DownloadFailure::None) return false;
    got += bytes.size();
    while (span.first < span.end && got >= pieceEnd) {
      const std::uint64_t piece = span.first++;
      job_.Change([&](JobRecord& r) {
        r.pieces.insert(piece);
        r.bytesDone += PieceLength(piece);
      });
      if (span.first < span.end) pieceEnd += PieceLength(span.first);
    }
    return true;
  };
  const hls::StreamedResult streamed = hls::FetchStreamed(fetch);
  if (streamed.refusedAddress) result.failure = DownloadFailure::LocalNetworkAddress;
  result.complete = span.first == span.end && result.failure == DownloadFailure::None;
  return result;
}

void RangedRun::Work() {
  CurlSession session;
  while (std::optional<Span> span = Take()) {
    const FetchOutcome outcome =
        WithRetries([&] { return Attempt(*span, session); }, {3, job_.Options().retryDelayMs}, abort_);
    if (outcome.aborted) return;
    if (outcome.failure == DownloadFailure::None) continue;
    std::lock_guard lock(mutex_);
    if (end_.failure == DownloadFailure::None && !job_.Abort().IsAborted()) {
      end_.failure = outcome.failure;
      end_.httpStatus = outcome.httpStatus;
      if (outcome.failure == DownloadFailure::DiskFull || outcome.failure == DownloadFailure::CannotWrite) {
        end_.failedFolder = record_.folder;
      }
      abort_.Abort();
    }
  }
}

// An origin without ranges: the file as one stream from its start, on every attempt.
RunEnd StreamWhole(JobContext& job, OutputFile& file) {
  const JobRecord record = job.Record();
  CurlSession session;
  std::uint64_t got = 0, saved = 0;
  auto attempt = [&] {
    AttemptResult result;
    got = saved = 0;
    if ((result.failure = file.Resize(0)) != DownloadFailure::None) return result;
    hls::StreamedFetch fetch;
    fetch.url = record.url;
    fetch.abort = &job.Abort();
    fetch.localNetworkAllowed = record.localNetworkAllowed;
    fetch.stallTimeoutS = job.Options().stallSeconds;
    fetch.session = &session;
    fetch.receiveBufferBytes = kReceiveBufferBytes;
    fetch.onHead = [&](const hls::OriginHead& head) { return (result.status = head.status) / 100 == 2; };
    fetch.onBody = [&](std::string_view bytes) {
      job.Arrived(bytes.size());
      if ((result.failure = file.WriteAt(got, bytes)) != DownloadFailure::None) return false;
      got += bytes.size();
      if (got - saved >= kStreamStateEvery) job.Change([&](JobRecord& r) { r.bytesDone = saved = got; });
      return true;
    };
    const hls::StreamedResult streamed = hls::FetchStreamed(fetch);
    if (streamed.refusedAddress) result.failure = DownloadFailure::LocalNetworkAddress;
    result.complete = streamed.ok && result.failure == DownloadFailure::None && (!record.bytesTotal || got == record.bytesTotal);
    return result;
  };
  const FetchOutcome outcome = WithRetries(attempt, {3, job.Options().retryDelayMs}, job.Abort());
  RunEnd end{outcome.failure, 0, outcome.httpStatus, {}, outcome.aborted};
  if (end.failure == DownloadFailure::DiskFull || end.failure == DownloadFailure::CannotWrite) end.failedFolder = record.folder;
  if (end.failure == DownloadFailure::None && !end.aborted) {
    job.Change([&](JobRecord& r) { r.bytesDone = got; r.totalUnits = r.bytesTotal = got; });
  }
  return end;
}

}  // namespace

RunEnd RunFileDownload(JobContext& job, const SourceProbe& probe) {
  Adopt(job, probe);
  std::error_code error;
  if (!std::filesystem::exists(job.Record().PartPath(), error)) {
    job.Change([](JobRecord& r) {  // pieces of a ".part" that is gone are gone with it
      r.pieces.clear();
      r.bytesDone = 0;
    });
  }
  const JobRecord record = job.Record();
  OutputFile file;
  if (DownloadFailure failure = file.Open(record.PartPath()); failure != DownloadFailure::None) {
    return RunEnd{failure, 0, 0, record.folder, false};
  }
  RunEnd end = record.ranges ? RangedRun(job, file).Run() : StreamWhole(job, file);
  const bool whole = !record.ranges || file.Size() == record.bytesTotal;
  file.Close();
  if (end.aborted || end.failure != DownloadFailure::None) return end;
  if (!whole) return RunEnd{DownloadFailure::CannotWrite, 0, 0, record.folder, false};
  return MoveIntoPlace(job);
}

}  // namespace mm::download
