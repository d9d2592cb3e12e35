#include "relay/segment_source.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "hls/aes_decryptor.h"
#include "hls/key_store.h"
#include "hls/origin_client.h"
#include "hls/playlist_loader.h"
#include "hls/transport_stream.h"

namespace mm::relay {

namespace {

constexpr int kAttempts = 3;  // a segment is asked for again while none of it was passed on

bool SameSection(const hls::InitSection& a, const hls::InitSection& b) {
  auto range = [](const hls::InitSection& s) {
    return s.range ? std::pair(s.range->offset, s.range->length) : std::pair<std::uint64_t, std::uint64_t>(0, 0);
  };
  return a.uri == b.uri && range(a) == range(b);
}

// One attempt at a segment: the answer's bytes on their way into the pipe, windowed to the
// range, decrypted and cut to their transport stream.
class SegmentFilter {
 public:
  SegmentFilter(StreamPipe& pipe, const std::optional<hls::ByteRange>& range, bool cutToTransportStream)
      : pipe_(pipe), range_(range), cut_(cutToTransportStream) {}

  bool Decrypt(const hls::AesKey& secret, const hls::AesIv& iv) {
    decryptor_.emplace(secret, iv);
    return decryptor_->Ok();
  }

  void Attach(hls::StreamedFetch& fetch) {
    fetch.onHead = [this](const hls::OriginHead& head) { return Head(head); };
    fetch.onBody = [this](std::string_view piece) { return Pass(piece); };
  }

  // After a complete answer: what the decryptor and the cutter still hold goes into the pipe.
  // False when the decryption failed.
  bool Finish() {
    plain_.clear();
    out_.clear();
    if (decryptor_ && !decryptor_->Finish(plain_)) return false;
    if (cut_) {
      cutter_.Feed(plain_, out_);
      cutter_.Finish(out_);
    } else {
      out_ = plain_;
    }
    if (!out_.empty()) pipe_.Write(out_);  // a closed pipe: stopped, nobody reads on
    return true;
  }

  bool PassedOn() const { return passedOn_; }
  bool DecryptionFailed() const { return decryptionFailed_; }
  bool WrongStatus() const { return wrongStatus_; }

 private:
  bool Head(const hls::OriginHead& head) {
    if (head.status == 200 && range_) {
      skip_ = range_->offset;
      take_ = range_->length;
    } else if (head.status == 206 && range_) {
      take_ = range_->length;
    } else if (head.status < 200 || head.status >= 300) {
      wrongStatus_ = true;
      return false;
    }
    return true;
  }

  bool Pass(std::string_view piece) {
    if (skip_) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, piece.size()));
      piece.remove_prefix(n);
      skip_ -= n;
    }
    if (piece.size() > take_) piece = piece.substr(0, static_cast<std::size_t>(take_));
    take_ -= piece.size();
    plain_.clear();
    out_.clear();
    if (decryptor_) {
      if (!decryptor_->Update(piece, plain_)) return !(decryptionFailed_ = true);
      piece = plain_;
    }
    if (cut_) {
      cutter_.Feed(piece, out_);
      piece = out_;
    }
    if (piece.empty()) return true;
    passedOn_ = true;
    return pipe_.Write(piece);
  }

  StreamPipe& pipe_;
  const std::optional<hls::ByteRange> range_;
  const bool cut_;
  std::optional<hls::AesDecryptor> decryptor_;
  hls::TransportStreamCutter cutter_;
  bool passedOn_ = false, decryptionFailed_ = false, wrongStatus_ = false;
  // An origin that ignores the Range line answers 200 with the whole file: the window
  // takes the range out of it.
  std::uint64_t skip_ = 0, take_ = UINT64_MAX;
  std::string plain_, out_;
};

hls::StreamedFetch SegmentFetch(const std::string& uri, const std::optional<hls::ByteRange>& range, std::size_t maxSegmentBytes) {
  hls::StreamedFetch fetch;
  fetch.url = uri;
  if (range) fetch.headerLines.push_back(hls::RangeLine(range->offset, range->length));
  // With a range, the cap also bounds an origin that ignores it and sends the whole file.
  fetch.maxBytes = range ? static_cast<std::size_t>(std::min<std::uint64_t>(
                               range->offset + range->length + maxSegmentBytes, SIZE_MAX / 2))
                         : maxSegmentBytes;
  return fetch;
}

}  // namespace

SegmentSource::SegmentSource(std::shared_ptr<const hls::MediaPlaylist> playlist, std::string playlistUrl, std::size_t startSegment,
                             std::shared_ptr<hls::KeyStore> keys, bool localNetworkAllowed, SourceLimits limits)
    : playlist_(std::move(playlist)),
      playlistUrl_(std::move(playlistUrl)),
      start_(startSegment),
      keys_(std::move(keys)),
      localNetworkAllowed_(localNetworkAllowed),
      limits_(limits),
      pipe_(limits.bufferBytes, limits.segmentsAhead) {}

SegmentSource::~SegmentSource() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void SegmentSource::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

std::size_t SegmentSource::Read(char* out, std::size_t max) { return pipe_.Read(out, max); }

std::size_t SegmentSource::Read(char* out, std::size_t max, int waitMs, bool& timedOut) {
  return pipe_.Read(out, max, waitMs, timedOut);
}

void SegmentSource::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  abort_.Abort();
  pipe_.Close();
}

RelayFailure SegmentSource::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

bool SegmentSource::WaitSeconds(double seconds) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

void SegmentSource::Run() {
  RelayFailure failure = RelayFailure::None;
  try {
    failure = RelayAll();
  } catch (const std::exception&) {
    // Nothing an origin sends may end the program: a size it names that cannot be had ends
    // this stream instead.
    failure = RelayFailure::PlaylistTooLarge;
  }
  if (pipe_.Closed()) return;  // stopped: nobody reads the reason
  {
    std::lock_guard lock(mutex_);
    failure_ = failure;
  }
  pipe_.Finish();
}

RelayFailure SegmentSource::RelayAll() {
  RelayFailure failure = RelayFailure::None;
  std::optional<hls::InitSection> written;  // the initialisation section the TV has
  std::size_t next = start_;
  std::int64_t lastSequence = -1;
  for (;;) {
    for (; next < playlist_->segments.size() && failure == RelayFailure::None; ++next) {
      const hls::Segment& segment = playlist_->segments[next];
      if (!pipe_.BeginSegment()) return RelayFailure::None;  // stopped
      if (segment.map >= 0) {
        const hls::InitSection& map = playlist_->maps[static_cast<std::size_t>(segment.map)];
        if (!written || !SameSection(*written, map)) {
          failure = RelayInitSection(map);
          written = map;
        }
      }
      if (failure == RelayFailure::None) failure = RelaySegment(segment);
      lastSequence = segment.sequence;
    }
    if (failure != RelayFailure::None || playlist_->endList) return failure;
    if (!Reload(lastSequence, next)) return pipe_.Closed() ? RelayFailure::None : RelayFailure::LiveReloadFailed;
  }
}

// Waits a target duration and loads the playlist again, until it names segments after
// `lastSequence`; false after too many failed loads in a row, or when stopped.
bool SegmentSource::Reload(std::int64_t lastSequence, std::size_t& next) {
  int failures = 0;
  for (;;) {
    double wait = std::clamp(playlist_->targetDuration, limits_.minReloadSeconds, limits_.maxReloadSeconds);
    if (!WaitSeconds(wait)) return false;
    hls::LoadedPlaylist loaded = hls::LoadMediaPlaylist(playlistUrl_, limits_.playlist, &abort_, localNetworkAllowed_);
    if (loaded.failure != RelayFailure::None) {
      if (++failures >= limits_.maxFailedReloads) return false;
      continue;
    }
    failures = 0;
    playlist_ = std::make_shared<const hls::MediaPlaylist>(std::move(loaded.media));
    next = 0;
    while (next < playlist_->segments.size() && playlist_->segments[next].sequence <= lastSequence) ++next;
    if (next < playlist_->segments.size() || playlist_->endList) return true;
  }
}

RelayFailure SegmentSource::RelayInitSection(const hls::InitSection& map) {
  // An encrypted section needs its IV written out: there is no sequence number to fall back on.
  return Transfer(playlist_->Address(map.uri), map.range, map.key, 0, false);
}

RelayFailure SegmentSource::RelaySegment(const hls::Segment& segment) {
  return Transfer(playlist_->Address(segment.uri), segment.range, segment.key, segment.sequence,
                  !playlist_->FragmentedMp4());
}

// The key and IV of an encrypted segment.
RelayFailure SegmentSource::ReadKey(int key, std::int64_t sequence, hls::AesKey& secret, hls::AesIv& iv) {
  const hls::SegmentKey& segmentKey = playlist_->keys[static_cast<std::size_t>(key)];
  if (segmentKey.method != hls::KeyMethod::Aes128) return RelayFailure::UnsupportedEncryption;
  if (RelayFailure failure = keys_->Get(playlist_->Address(segmentKey.uri), &abort_, secret);
      failure != RelayFailure::None) {
    return pipe_.Closed() ? RelayFailure::None : failure;
  }
  iv = segmentKey.iv ? *segmentKey.iv : hls::IvFromSequence(sequence);
  return RelayFailure::None;
}

RelayFailure SegmentSource::Transfer(const std::string& uri, const std::optional<hls::ByteRange>& range, int key,
                                     std::int64_t sequence, bool cutToTransportStream) {
  if (range && range->length == 0) return RelayFailure::None;
  if (range && range->length > limits_.maxSegmentBytes) return RelayFailure::SegmentTooLarge;
  hls::AesKey secret{};
  hls::AesIv iv{};
  if (key >= 0) {
    if (RelayFailure failure = ReadKey(key, sequence, secret, iv); failure != RelayFailure::None) return failure;
  }

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    SegmentFilter filter(pipe_, range, cutToTransportStream);
    if (key >= 0 && !filter.Decrypt(secret, iv)) return RelayFailure::DecryptionFailed;
    hls::StreamedFetch fetch = SegmentFetch(uri, range, limits_.maxSegmentBytes);
    fetch.abort = &abort_;
    fetch.localNetworkAllowed = localNetworkAllowed_;
    filter.Attach(fetch);
    const hls::StreamedResult result = hls::FetchStreamed(fetch);
    if (pipe_.Closed()) return RelayFailure::None;
    if (filter.DecryptionFailed()) return RelayFailure::DecryptionFailed;
    if (result.overCap) return RelayFailure::SegmentTooLarge;
    if (result.refusedAddress) return RelayFailure::LocalNetworkAddress;
    if (result.ok) return filter.Finish() ? RelayFailure::None : RelayFailure::DecryptionFailed;
    if (filter.PassedOn() || filter.WrongStatus()) return RelayFailure::SegmentUnreachable;
    if (!WaitSeconds(0.2 * (attempt + 1))) return RelayFailure::None;
  }
  return RelayFailure::SegmentUnreachable;
}

}  // namespace mm::relay
