/*
 * Runs one HLS download from start to finish: the media playlist is loaded and checked, adopted
 * into the job record by a fingerprint of what it names, its initialisation sections fetched, and
 * then the segments still to do are shared out among worker threads. Each worker fetches a segment
 * into a memory-budgeted buffer through a filter that decrypts and cuts it, checks it is video,
 * and hands it to OrderedOutput, which writes segments in playlist order and keeps those that
 * arrive early aside. The first failure any worker meets stops the others through the run's own
 * abort signal, while the job's signal is forwarded into it. The finished output is moved to its
 * final name only when no run failed and the output closed whole.
 */
#include "download/hls_download.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "download/ordered_output.h"
#include "download/output_path.h"
#include "download/retrying_fetch.h"
#include "download/safe_file_name.h"
#include "download/segment_buffer.h"
#include "hls/key_store.h"
#include "hls/playlist_loader.h"
#include "hls/segment_filter.h"
#include "hls/transport_stream.h"
#include "http/abort_signal.h"
#include "http/curl_transfer.h"
#include "util/encoding.h"

namespace mm::download {

namespace {

// Cap for one segment or initialisation section; a segment that passes it fails as BadPlaylist.
constexpr std::size_t kMaxSegmentBytes = std::size_t{64} << 20;

// FNV-1a, the same on every system and in every run: what the playlist names, in order.
std::uint64_t Fingerprint(const hls::MediaPlaylist& media) {
  // A fingerprint of 0 means no playlist has been adopted yet, so a hash that comes out 0 is
  // returned as 1.
  std::uint64_t hash = 1469598103934665603ull;
  auto add = [&](std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    // The extra byte after each text keeps "ab" then "c" apart from "a" then "bc".
    hash = (hash ^ 0xff) * 1099511628211ull;
  };
  for (const hls::Segment& segment : media.segments) {
    add(media.Address(segment.uri));
    if (segment.range) add(std::to_string(segment.range->offset) + "+" + std::to_string(segment.range->length));
    if (segment.key >= 0) add(media.Address(media.keys[static_cast<std::size_t>(segment.key)].uri));
    if (segment.map >= 0) add(media.Address(media.maps[static_cast<std::size_t>(segment.map)].uri));
  }
  return hash == 0 ? 1 : hash;
}

// Whether a segment's first bytes, after decryption and the cut, are video: transport stream
// packets, or the boxes an fMP4 section or fragment starts with.
bool IsVideo(std::string_view head, bool fragmented) {
  if (head.empty()) return false;
  if (!fragmented) {
    if (static_cast<unsigned char>(head[0]) != hls::kTsSync) return false;
    // Heads of at most two packets are taken on the sync byte alone; longer ones must have the
    // stream start at byte 0.
    return head.size() <= 2 * hls::kTsPacket || hls::FindTransportStreamStart(head) == 0;
  }
  // Bytes 4 to 7 of an MP4 box are its type, so at least 8 bytes are needed.
  if (head.size() < 8) return false;
  static const std::vector<std::string_view> boxes = {"ftyp", "styp", "moov", "moof", "sidx", "prft", "emsg",
                                                      "free", "skip", "mdat"};
  return std::find(boxes.begin(), boxes.end(), head.substr(4, 4)) != boxes.end();
}

}  // namespace

DownloadFailure PlaylistFailure(hls::HlsFailure failure) {
  switch (failure) {
    case hls::HlsFailure::None: return DownloadFailure::None;
    case hls::HlsFailure::PlaylistUnreachable: return DownloadFailure::NetworkLost;
    case hls::HlsFailure::LocalNetworkAddress: return DownloadFailure::LocalNetworkAddress;
    case hls::HlsFailure::UnsupportedEncryption: return DownloadFailure::UnsupportedEncryption;
    case hls::HlsFailure::KeyUnreachable:
    case hls::HlsFailure::BadKey: return DownloadFailure::KeyUnreachable;
    // Every other reading failure, such as a live loop or too many levels, is shown as a bad
    // playlist.
    default: return DownloadFailure::BadPlaylist;
  }
}

namespace {

// What the workers of one run share.
class HlsRun {
 public:
  // The subscription forwards the job's abort into the run's own signal, so a job stop reaches
  // every worker while Fail can stop the workers without aborting the job.
  HlsRun(JobContext& job, const hls::MediaPlaylist& media, OrderedOutput& output, hls::KeyStore& keys)
      : job_(job), media_(media), output_(output), keys_(keys), budget_(job.Options().memoryBytes),
        forward_(&job.Abort(), [this] { abort_.Abort(); }) {}

  RunEnd Run(std::vector<std::size_t> todo);
  const AbortSignal& Abort() const { return abort_; }

 private:
  void Work();
  std::optional<std::size_t> Take();
  void Fail(const RunEnd& end);
  AttemptResult Attempt(std::size_t index, SegmentBuffer& buffer, CurlSession& session);
  void Fetch(std::size_t index, CurlSession& session, SegmentBuffer& buffer);

  JobContext& job_;
  const hls::MediaPlaylist& media_;
  OrderedOutput& output_;
  hls::KeyStore& keys_;
  MemoryBudget budget_;
  AbortSignal abort_;
  AbortSubscription forward_;
  std::mutex mutex_;
  std::vector<std::size_t> todo_;
  std::size_t next_ = 0;
  RunEnd end_;
};

RunEnd HlsRun::Run(std::vector<std::size_t> todo) {
  todo_ = std::move(todo);
  const int connections = std::clamp(job_.Options().connections, 1, 16);
  std::vector<std::thread> workers;
  // No more workers than segments to fetch: 3 segments with 8 connections start 3 workers.
  for (int i = 0; i < connections && static_cast<std::size_t>(i) < todo_.size(); ++i) {
    workers.emplace_back([this] { Work(); });
  }
  for (std::thread& worker : workers) worker.join();
  std::lock_guard lock(mutex_);
  // A recorded failure wins over a stop; the run's own abort from Fail is not reported as aborted.
  if (end_.failure == DownloadFailure::None && job_.Abort().IsAborted()) end_.aborted = true;
  return end_;
}

std::optional<std::size_t> HlsRun::Take() {
  std::lock_guard lock(mutex_);
  if (abort_.IsAborted() || next_ >= todo_.size()) return std::nullopt;
  return todo_[next_++];
}

void HlsRun::Fail(const RunEnd& end) {
  {
    std::lock_guard lock(mutex_);
    // Only the first failure is kept, and none is recorded once the job itself was stopped.
    if (end_.failure != DownloadFailure::None || job_.Abort().IsAborted()) return;
    end_ = end;
  }
  // Aborting outside the lock lets the other workers, which take the same mutex in Take, see it.
  abort_.Abort();
}

void HlsRun::Work() {
  CurlSession session;  // one kept-alive connection per worker, reused for every segment
  // Each worker's buffer draws on the one budget of the run, so all of them together stay within
  // memoryBytes.
  SegmentBuffer buffer(budget_);
  while (std::optional<std::size_t> index = Take()) Fetch(*index, session, buffer);
}

AttemptResult HlsRun::Attempt(std::size_t index, SegmentBuffer& buffer, CurlSession& session) {
  const hls::Segment& segment = media_.segments[index];
  // Begins the buffer anew for this attempt, with a spill file beside the segment's file for what
  // the budget cannot hold.
  buffer.Begin(output_.SegmentFile(index).concat(".spill"));
  DownloadFailure written = DownloadFailure::None;
  // The filter decrypts and, for transport streams, cuts the bytes before they reach the buffer; a
  // failed append stops the transfer and is kept in `written`.
  hls::SegmentFilter filter([&](std::string_view bytes) { return (written = buffer.Append(bytes)) == DownloadFailure::None; },
                            segment.range, !media_.FragmentedMp4());
  AttemptResult result;
  if (segment.key >= 0) {
    const hls::SegmentKey& key = media_.keys[static_cast<std::size_t>(segment.key)];
    hls::AesKey secret{};
    if (keys_.Get(media_.Address(key.uri), &abort_, secret) != hls::HlsFailure::None) {
      // When the run was aborted the key failure is left unreported, so the abort and not a key
      // error ends the segment.
      return {false, 0, abort_.IsAborted() ? DownloadFailure::None : DownloadFailure::KeyUnreachable};
    }
    // Without an IV in the playlist, the IV is derived from the segment's sequence number.
    if (!filter.Decrypt(secret, key.iv ? *key.iv : hls::IvFromSequence(segment.sequence))) {
      return {false, 0, DownloadFailure::NotVideo};
    }
  }
  hls::StreamedFetch fetch = hls::SegmentFetch(media_.Address(segment.uri), segment.range, kMaxSegmentBytes);
  fetch.abort = &abort_;
  fetch.localNetworkAllowed = job_.Record().localNetworkAllowed;
  fetch.stallTimeoutS = job_.Options().stallSeconds;
  fetch.session = &session;
  fetch.receiveBufferBytes = kReceiveBufferBytes;
  filter.Attach(fetch);
  auto inner = fetch.onBody;
  // Arrived counts the bytes as received, before the filter decrypts or cuts them.
  fetch.onBody = [&](std::string_view piece) {
    job_.Arrived(piece.size());
    return inner(piece);
  };
  const hls::StreamedResult streamed = hls::FetchStreamed(fetch);
  result.status = filter.Status();
  // Checks in this order: a disk failure first, then a refused address, bad decryption, the size
  // cap, a filter that cannot finish, and finally the head not being video.
  if (written != DownloadFailure::None) result.failure = written;
  else if (streamed.refusedAddress) result.failure = DownloadFailure::LocalNetworkAddress;
  else if (filter.DecryptionFailed()) result.failure = DownloadFailure::NotVideo;
  else if (streamed.overCap) result.failure = DownloadFailure::BadPlaylist;
  else if (streamed.ok && !filter.Finish()) result.failure = DownloadFailure::NotVideo;
  else if (streamed.ok && written == DownloadFailure::None && !IsVideo(buffer.Head(), media_.FragmentedMp4()))
    result.failure = DownloadFailure::NotVideo;
  else result.complete = streamed.ok && written == DownloadFailure::None;
  return result;
}

void HlsRun::Fetch(std::size_t index, CurlSession& session, SegmentBuffer& buffer) {
  const RetryPolicy policy{3, job_.Options().retryDelayMs};
  const FetchOutcome outcome = WithRetries([&] { return Attempt(index, buffer, session); }, policy, abort_);
  if (outcome.aborted) return;
  RunEnd end;
  // Failures name the segment 1-based, as the row shows it.
  end.failedSegment = static_cast<int>(index) + 1;
  end.httpStatus = outcome.httpStatus;
  end.failure = outcome.failure;
  // Only a segment fetched whole is handed to the output, which may then fail on writing.
  if (end.failure == DownloadFailure::None) end.failure = output_.Complete(index, buffer);
  if (end.failure == DownloadFailure::DiskFull || end.failure == DownloadFailure::CannotWrite) {
    end.failedFolder = job_.Record().folder;
  }
  if (end.failure != DownloadFailure::None) Fail(end);
}

}  // namespace

namespace {

RunEnd Aborted() {
  RunEnd end;
  end.aborted = true;
  return end;
}

// The media playlist, read again on every run; a VOD one only, with keys it can use.
RunEnd LoadPlaylist(JobContext& job, hls::MediaPlaylist& media) {
  const JobRecord record = job.Record();
  hls::LoadedPlaylist loaded;
  for (int round = 0; round <= 3; ++round) {
    // Only an unreachable playlist is asked again, after retryDelayMs, then twice and four times
    // it: 500, 1000, 2000 ms by default.
    if (round > 0 && !WaitUnlessAborted(&job.Abort(), job.Options().retryDelayMs << (round - 1))) return Aborted();
    loaded = hls::LoadMediaPlaylist(record.url, {}, &job.Abort(), record.localNetworkAllowed);
    if (loaded.failure != hls::HlsFailure::PlaylistUnreachable) break;
  }
  if (job.Abort().IsAborted()) return Aborted();
  RunEnd end;
  end.failure = PlaylistFailure(loaded.failure);
  if (end.failure != DownloadFailure::None) return end;
  // These checks do not return early, so with several problems the last one set is reported, and
  // the playlist is still handed back.
  if (!loaded.media.endList) end.failure = DownloadFailure::Live;
  for (const hls::SegmentKey& key : loaded.media.keys) {
    if (key.method != hls::KeyMethod::Aes128) end.failure = DownloadFailure::UnsupportedEncryption;
  }
  if (loaded.media.segments.empty()) end.failure = DownloadFailure::BadPlaylist;
  media = std::move(loaded.media);
  return end;
}

// Takes the playlist as this download's: the first time, and again after it changed (what was
// fetched then belongs to another programme, and the download begins again).
void Adopt(JobContext& job, const hls::MediaPlaylist& media) {
  const std::uint64_t fingerprint = Fingerprint(media);
  const JobRecord record = job.Record();
  // A first run has no fingerprint yet and never counts as changed.
  const bool changed = record.fingerprint != 0 && record.fingerprint != fingerprint;
  std::error_code error;
  if (changed) {
    std::filesystem::remove(record.PartPath(), error);
    std::filesystem::remove_all(SideFolder(job.StateFolder(), record.id), error);
  }
  const std::filesystem::path output =
      record.output.empty() ? ChooseOutputPath(job, record, media.FragmentedMp4() ? ".mp4" : ".ts") : record.output;
  job.Change([&](JobRecord& r) {
    r.kind = JobKind::Hls;
    r.mediaUrl = media.url;
    r.fingerprint = fingerprint;
    r.output = output;
    r.totalUnits = media.segments.size();
    // The key addresses are rebuilt from the playlist on every run.
    r.keys.clear();
    for (const hls::SegmentKey& key : media.keys) r.keys.push_back(media.Address(key.uri));
    if (changed) {
      r.restarted = true;
      // After a change nothing written or set aside still counts.
      r.written = r.outputBytes = r.bytesDone = 0;
      r.aside.clear();
    }
  });
}

// One attempt at an initialisation section, decrypted with `secret` when given.
AttemptResult MapAttempt(JobContext& job, const hls::MediaPlaylist& media, const hls::InitSection& map,
                         const std::optional<hls::AesKey>& secret, CurlSession& session, std::string& bytes) {
  bytes.clear();
  hls::SegmentFilter filter(
      [&](std::string_view piece) { return bytes.append(piece), bytes.size() < kMaxSegmentBytes; }, map.range, false);
  if (secret) {
    const hls::SegmentKey& key = media.keys[static_cast<std::size_t>(map.key)];
    // A section has no sequence number, so without an IV the one for sequence 0 is used.
    filter.Decrypt(*secret, key.iv ? *key.iv : hls::IvFromSequence(0));
  }
  hls::StreamedFetch fetch = hls::SegmentFetch(media.Address(map.uri), map.range, kMaxSegmentBytes);
  fetch.abort = &job.Abort();
  fetch.localNetworkAllowed = job.Record().localNetworkAllowed;
  fetch.stallTimeoutS = job.Options().stallSeconds;
  fetch.session = &session;
  fetch.receiveBufferBytes = kReceiveBufferBytes;
  filter.Attach(fetch);
  const hls::StreamedResult streamed = hls::FetchStreamed(fetch);
  // A section must be fMP4 boxes, whatever the segments are.
  const bool whole = streamed.ok && filter.Finish() && IsVideo(bytes, true);
  AttemptResult result{whole, filter.Status(), DownloadFailure::None};
  if (streamed.refusedAddress) result.failure = DownloadFailure::LocalNetworkAddress;
  if (streamed.ok && !whole) result.failure = DownloadFailure::NotVideo;
  return result;
}

// The initialisation sections, each fetched once and written before the first segment of its own.
RunEnd FetchMaps(JobContext& job, const hls::MediaPlaylist& media, hls::KeyStore& keys, std::vector<std::string>& maps) {
  RunEnd end;
  CurlSession session;
  // Sections are fetched one after another on one connection, before any segment worker starts.
  for (const hls::InitSection& map : media.maps) {
    std::optional<hls::AesKey> secret;
    if (map.key >= 0) {
      secret.emplace();
      const hls::SegmentKey& key = media.keys[static_cast<std::size_t>(map.key)];
      if (keys.Get(media.Address(key.uri), &job.Abort(), *secret) != hls::HlsFailure::None) {
        end.failure = DownloadFailure::KeyUnreachable;
        break;
      }
    }
    std::string bytes;
    const FetchOutcome outcome = WithRetries([&] { return MapAttempt(job, media, map, secret, session, bytes); },
                                             {3, job.Options().retryDelayMs}, job.Abort());
    end.failure = outcome.failure;
    end.httpStatus = outcome.httpStatus;
    if (outcome.aborted || end.failure != DownloadFailure::None) break;
    maps.push_back(std::move(bytes));
  }
  if (job.Abort().IsAborted()) return Aborted();
  // A section's failure is shown as one of segment 1.
  if (end.failure != DownloadFailure::None) end.failedSegment = 1;
  return end;
}

// The segments still to fetch; segments aside whose file went missing are fetched again.
std::vector<std::size_t> Todo(JobContext& job, const OrderedOutput& output) {
  const JobRecord record = job.Record();
  std::vector<std::uint64_t> missing;
  std::error_code error;
  // Sections fetched before, kept aside in their own files, are trusted only while those files
  // still exist.
  for (std::uint64_t n : record.aside) {
    if (!std::filesystem::exists(output.SegmentFile(n), error)) missing.push_back(n);
  }
  if (!missing.empty()) {
    job.Change([&](JobRecord& r) {
      for (std::uint64_t n : missing) r.aside.erase(n);
    });
  }
  std::vector<std::size_t> todo;
  // Segments below `written` are already in the output; `record` was read before the erase, so the
  // missing ones are also checked for explicitly.
  for (std::uint64_t n = record.written; n < record.totalUnits; ++n) {
    if (!record.aside.count(n) || std::find(missing.begin(), missing.end(), n) != missing.end()) todo.push_back(n);
  }
  return todo;
}

RunEnd WriteFailed(const JobRecord& record, DownloadFailure failure) {
  RunEnd end;
  end.failure = failure;
  end.failedFolder = record.folder;
  return end;
}

}  // namespace

RunEnd RunHlsDownload(JobContext& job) {
  hls::MediaPlaylist media;
  RunEnd end = LoadPlaylist(job, media);
  if (end.aborted || end.failure != DownloadFailure::None) return end;
  Adopt(job, media);
  // One key store serves both the initialisation sections and the segments.
  hls::KeyStore keys(job.Record().localNetworkAllowed);
  std::vector<std::string> maps;
  end = FetchMaps(job, media, keys, maps);
  if (end.aborted || end.failure != DownloadFailure::None) return end;
  const std::filesystem::path side = SideFolder(job.StateFolder(), job.Record().id);
  std::error_code error;
  std::filesystem::create_directories(side, error);
  // The side folder holds the segment files set aside; a failure to create it is reported against
  // the download's folder.
  if (error) return WriteFailed(job.Record(), WriteFailure(error.value()));
  OrderedOutput output(job, media, std::move(maps), side);
  if (DownloadFailure failure = output.Open(); failure != DownloadFailure::None) return WriteFailed(job.Record(), failure);
  HlsRun run(job, media, output, keys);
  end = run.Run(Todo(job, output));
  // The output is closed on every path before the result is judged; its answer says whether
  // everything reached it.
  const bool whole = output.Close();
  if (end.aborted || end.failure != DownloadFailure::None) return end;
  if (!whole) return WriteFailed(job.Record(), DownloadFailure::CannotWrite);
  return MoveIntoPlace(job);
}

}  // namespace mm::download
