#include "relay/segment_source.h"

#include <algorithm>
#include <chrono>

#include "relay/aes_decryptor.h"
#include "relay/key_store.h"
#include "relay/origin_client.h"
#include "relay/playlist_loader.h"
#include "relay/transport_stream.h"

namespace mm::relay {

namespace {

constexpr int kAttempts = 3;  // a segment is asked for again while none of it was passed on

bool SameSection(const InitSection& a, const InitSection& b) {
  auto range = [](const InitSection& s) {
    return s.range ? std::pair(s.range->offset, s.range->length) : std::pair<std::uint64_t, std::uint64_t>(0, 0);
  };
  return a.uri == b.uri && range(a) == range(b);
}

}  // namespace

SegmentSource::SegmentSource(std::shared_ptr<const MediaPlaylist> playlist, std::string playlistUrl, std::size_t startSegment,
                             std::shared_ptr<KeyStore> keys, bool localNetworkAllowed, SourceLimits limits)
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
  std::optional<InitSection> written;  // the initialisation section the TV has
  std::size_t next = start_;
  std::int64_t lastSequence = -1;
  for (;;) {
    for (; next < playlist_->segments.size() && failure == RelayFailure::None; ++next) {
      const Segment& segment = playlist_->segments[next];
      if (!pipe_.BeginSegment()) return RelayFailure::None;  // stopped
      if (segment.map >= 0) {
        const InitSection& map = playlist_->maps[static_cast<std::size_t>(segment.map)];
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
    LoadedPlaylist loaded = LoadMediaPlaylist(playlistUrl_, limits_.playlist, &abort_, localNetworkAllowed_);
    if (loaded.failure != RelayFailure::None) {
      if (++failures >= limits_.maxFailedReloads) return false;
      continue;
    }
    failures = 0;
    playlist_ = std::make_shared<const MediaPlaylist>(std::move(loaded.media));
    next = 0;
    while (next < playlist_->segments.size() && playlist_->segments[next].sequence <= lastSequence) ++next;
    if (next < playlist_->segments.size() || playlist_->endList) return true;
  }
}

RelayFailure SegmentSource::RelayInitSection(const InitSection& map) {
  // An encrypted section needs its IV written out: there is no sequence number to fall back on.
  return Transfer(playlist_->Address(map.uri), map.range, map.key, 0, false);
}

RelayFailure SegmentSource::RelaySegment(const Segment& segment) {
  return Transfer(playlist_->Address(segment.uri), segment.range, segment.key, segment.sequence,
                  !playlist_->FragmentedMp4());
}

RelayFailure SegmentSource::Transfer(const std::string& uri, const std::optional<ByteRange>& range, int key,
                                     std::int64_t sequence, bool cutToTransportStream) {
  if (range && range->length == 0) return RelayFailure::None;
  if (range && range->length > limits_.maxSegmentBytes) return RelayFailure::SegmentTooLarge;
  AesKey secret{};
  AesIv iv{};
  if (key >= 0) {
    const SegmentKey& segmentKey = playlist_->keys[static_cast<std::size_t>(key)];
    if (segmentKey.method != KeyMethod::Aes128) return RelayFailure::UnsupportedEncryption;
    if (RelayFailure failure = keys_->Get(playlist_->Address(segmentKey.uri), &abort_, secret);
        failure != RelayFailure::None) {
      return pipe_.Closed() ? RelayFailure::None : failure;
    }
    iv = segmentKey.iv ? *segmentKey.iv : IvFromSequence(sequence);
  }

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::optional<AesDecryptor> decryptor;
    if (key >= 0) {
      decryptor.emplace(secret, iv);
      if (!decryptor->Ok()) return RelayFailure::DecryptionFailed;
    }
    TransportStreamCutter cutter;
    bool passedOn = false, decryptionFailed = false, wrongStatus = false;
    // An origin that ignores the Range line answers 200 with the whole file: the window
    // takes the range out of it.
    std::uint64_t skip = 0, take = UINT64_MAX;
    std::string plain, out;
    auto pass = [&](std::string_view piece) {
      if (skip) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip, piece.size()));
        piece.remove_prefix(n);
        skip -= n;
      }
      if (piece.size() > take) piece = piece.substr(0, static_cast<std::size_t>(take));
      take -= piece.size();
      plain.clear();
      out.clear();
      if (decryptor) {
        if (!decryptor->Update(piece, plain)) return !(decryptionFailed = true);
        piece = plain;
      }
      if (cutToTransportStream) {
        cutter.Feed(piece, out);
        piece = out;
      }
      if (piece.empty()) return true;
      passedOn = true;
      return pipe_.Write(piece);
    };

    StreamedFetch fetch;
    fetch.url = uri;
    if (range) fetch.headerLines.push_back(RangeLine(range->offset, range->length));
    // With a range, the cap also bounds an origin that ignores it and sends the whole file.
    fetch.maxBytes = range ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                 range->offset + range->length + limits_.maxSegmentBytes, SIZE_MAX / 2))
                           : limits_.maxSegmentBytes;
    fetch.abort = &abort_;
    fetch.localNetworkAllowed = localNetworkAllowed_;
    fetch.onHead = [&](const OriginHead& head) {
      if (head.status == 200 && range) {
        skip = range->offset;
        take = range->length;
      } else if (head.status == 206 && range) {
        take = range->length;
      } else if (head.status < 200 || head.status >= 300) {
        wrongStatus = true;
        return false;
      }
      return true;
    };
    fetch.onBody = pass;
    StreamedResult result = FetchStreamed(fetch);
    if (pipe_.Closed()) return RelayFailure::None;
    if (decryptionFailed) return RelayFailure::DecryptionFailed;
    if (result.overCap) return RelayFailure::SegmentTooLarge;
    if (result.refusedAddress) return RelayFailure::LocalNetworkAddress;
    if (!result.ok) {
      if (passedOn || wrongStatus) return RelayFailure::SegmentUnreachable;
      if (!WaitSeconds(0.2 * (attempt + 1))) return RelayFailure::None;
      continue;
    }
    plain.clear();
    out.clear();
    if (decryptor && !decryptor->Finish(plain)) return RelayFailure::DecryptionFailed;
    if (cutToTransportStream) {
      cutter.Feed(plain, out);
      cutter.Finish(out);
    } else {
      out = plain;
    }
    if (!out.empty() && !pipe_.Write(out)) return RelayFailure::None;
    return RelayFailure::None;
  }
  return RelayFailure::SegmentUnreachable;
}

}  // namespace mm::relay
