#include "relay/segment_source.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "hls/aes_decryptor.h"
#include "hls/key_store.h"
#include "hls/origin_client.h"
#include "hls/playlist_loader.h"
#include "hls/segment_filter.h"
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
    hls::SegmentFilter filter([this](std::string_view bytes) { return pipe_.Write(bytes); }, range,
                           cutToTransportStream);
    if (key >= 0 && !filter.Decrypt(secret, iv)) return RelayFailure::DecryptionFailed;
    hls::StreamedFetch fetch = hls::SegmentFetch(uri, range, limits_.maxSegmentBytes);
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
