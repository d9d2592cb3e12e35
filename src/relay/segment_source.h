#pragma once
// One relayed HLS stream: the segments of a media playlist, from a start segment on, read from
// the origin in order on a thread of their own, decrypted, cut to their transport stream (or,
// for fragmented MP4, preceded by their initialisation section), and handed to the TV's
// connection as one continuous stream. A live playlist is reloaded every target duration
// until it ends or fails to load three times in a row.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hls/aes_decryptor.h"
#include "hls/hls_playlist.h"
#include "http/abort_signal.h"
#include "relay/relay_status.h"
#include "relay/stream_pipe.h"

namespace mm::hls {
class KeyStore;
}

namespace mm::relay {

struct SourceLimits {
  std::size_t maxSegmentBytes = std::size_t{64} << 20;
  int segmentsAhead = 2;                          // segments read ahead of the TV
  std::size_t bufferBytes = std::size_t{4} << 20; // bytes held for the TV at most
  int maxFailedReloads = 3;
  hls::PlaylistLimits playlist;
  double minReloadSeconds = 0.5;   // bounds on a live playlist's target duration
  double maxReloadSeconds = 30;
};

class SegmentSource {
 public:
  // `playlist` is shared read-only between the streams of a cast; a live stream reloads its
  // own from `playlistUrl`. `localNetworkAllowed`: whether the segments may be on the user's
  // own network (TransferRequest).
  SegmentSource(std::shared_ptr<const hls::MediaPlaylist> playlist, std::string playlistUrl, std::size_t startSegment,
                std::shared_ptr<hls::KeyStore> keys, bool localNetworkAllowed, SourceLimits limits = {});
  ~SegmentSource();
  SegmentSource(const SegmentSource&) = delete;
  SegmentSource& operator=(const SegmentSource&) = delete;

  void Start();
  // Up to `max` bytes of the stream, waiting for them; 0 at its end. With a `waitMs`, waits
  // that long at most: 0 with `timedOut` set when nothing came meanwhile.
  std::size_t Read(char* out, std::size_t max);
  std::size_t Read(char* out, std::size_t max, int waitMs, bool& timedOut);
  // Ends the stream at once: the origin request is aborted and Read returns 0.
  void Stop();
  // Why the stream ended early; None after a normal end or while it runs.
  RelayFailure Failure() const;
  std::size_t BufferedBytes() const { return pipe_.BufferedBytes(); }

 private:
  void Run();
  RelayFailure RelayAll();
  RelayFailure RelaySegment(const hls::Segment& segment);
  RelayFailure RelayInitSection(const hls::InitSection& map);
  // Fetches `uri` (a byte range of it when given) through `filter` into the pipe.
  RelayFailure Transfer(const std::string& uri, const std::optional<hls::ByteRange>& range, int key,
                        std::int64_t sequence, bool cutToTransportStream);
  RelayFailure ReadKey(int key, std::int64_t sequence, hls::AesKey& secret, hls::AesIv& iv);
  bool WaitSeconds(double seconds);
  bool Reload(std::int64_t lastSequence, std::size_t& next);

  std::shared_ptr<const hls::MediaPlaylist> playlist_;
  std::string playlistUrl_;
  std::size_t start_;
  std::shared_ptr<hls::KeyStore> keys_;
  bool localNetworkAllowed_;
  SourceLimits limits_;
  StreamPipe pipe_;
  AbortSignal abort_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  RelayFailure failure_ = RelayFailure::None;
  std::thread thread_;
};

}  // namespace mm::relay
