#pragma once
// The relay of one cast, for the cast session: Start it with the play address, the TV's address
// and the local address that reaches the TV; it answers with the address to give the TV and
// the protocolInfo for its metadata, serves that address to that TV only, and ends with Stop
// (the user's 停止, another cast, the program closing). Start blocks while it reads the
// playlist (or asks the file origin); Stop from another thread ends that wait too.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "hls/hls_playlist.h"
#include "hls/origin_client.h"
#include "hls/playlist_loader.h"
#include "http/abort_signal.h"
#include "relay/dlna_profile.h"
#include "relay/relay_server.h"
#include "relay/relay_status.h"
#include "relay/segment_source.h"

namespace mm::hls {
class KeyStore;
}

namespace mm::relay {

enum class OriginKind { Hls, File };

// HLS when the address's path ends in .m3u8, else when the origin names an mpegurl type in
// answer to a HEAD (a ranged GET when HEAD is refused), 2 s at most; a file otherwise (also
// when the HEAD was not allowed to reach the user's own network: see RelayRequest).
OriginKind ClassifyOrigin(const std::string& url, const AbortSignal* abort, bool localNetworkAllowed);

struct RelayRequest {
  std::string originUrl;
  std::string rendererAddress;   // IPv4: the only client served
  std::string localAddress;      // IPv4: the adapter that reaches the renderer
  std::string sinkProtocolInfo;  // the renderer's GetProtocolInfo Sink; "" when not known
  std::optional<OriginKind> kind;  // when the caller classified the address already
  SourceLimits limits;           // for tests and benchmarks; the defaults are the program's
  // Whether the origin, its playlists, keys, segments and redirects may be on the user's own
  // network: only when the catalogue source that named the address is there too.
  bool localNetworkAllowed = false;
  // The whole start (the probe, every playlist of the chain, the first key) within this: an
  // origin that trickles cannot hold the cast, and the user, for minutes.
  long startTimeoutMs = 20000;
};

struct RelayOffer {
  std::string url;           // http://LOCAL:PORT/TOKEN/stream.EXT
  std::string mime;
  std::string protocolInfo;  // for the DIDL-Lite res element
  OfferKind kind = OfferKind::TransportStream;
  bool live = false;
  double duration = 0;       // seconds on the playlist's timeline (0 for live and files)
};

class RelaySession {
 public:
  RelaySession();
  ~RelaySession();
  RelaySession(const RelaySession&) = delete;
  RelaySession& operator=(const RelaySession&) = delete;

  // None when the relay serves; otherwise why it could not start (StatusText tells the user).
  RelayFailure Start(const RelayRequest& request);
  RelayOffer Offer() const;

  // For a seek on a relayed HLS stream: a fresh address of the same cast that starts at the
  // segment holding `seconds`, and where that segment starts on the playlist's timeline (the
  // renderer's position counts from there). The same as TimeSeekRange.dlna.org on the stream.
  std::string UrlFrom(double seconds) const;
  double SegmentStartFor(double seconds) const;

  void Stop();
  bool Running() const;
  // The reason the last stream ended early, as the status shows it; "" while all is well (again:
  // a stream the TV starts afterwards, after a seek say, clears it).
  std::string Status() const;
  int OpenConnections() const { return server_.OpenConnections(); }

 private:
  RelayFailure Prepare(hls::Deadline deadline);
  RelayFailure PrepareStream(hls::Deadline deadline);
  RelayFailure FetchFirstKey(hls::Deadline deadline);
  RelayFailure Listen();
  void Handle(const ServerRequest& request, ServerResponse& response);
  void ServeStream(const ServerRequest& request, ServerResponse& response);
  void Pump(SegmentSource& source, ServerResponse& response);
  void ServeFile(const ServerRequest& request, ServerResponse& response);
  void ServeFileHead(const std::string& range, ServerResponse& response);
  bool AnswerFileHead(const hls::OriginHead& head, ServerResponse& response) const;
  std::vector<std::string> DlnaLines() const;
  std::size_t StartSegment(const ServerRequest& request, bool& timeSeek) const;
  void Note(RelayFailure failure);

  AbortSignal abort_;
  RelayServer server_;
  std::shared_ptr<hls::KeyStore> keys_;
  RelayRequest request_;
  std::string path_;
  std::string extension_;
  RelayOffer offer_;
  // Read by every stream of the cast, never changed once the relay serves.
  std::shared_ptr<const hls::MediaPlaylist> playlist_;
  std::string playlistUrl_;
  bool byteSeek_ = false;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::set<SegmentSource*> sources_;
  RelayFailure failure_ = RelayFailure::None;
};

// 128 bits and more from the system's random source, as hex text: the path of a cast.
std::string RandomToken();

}  // namespace mm::relay
