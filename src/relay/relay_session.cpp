#include "relay/relay_session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <random>

#include "hls/key_store.h"
#include "hls/origin_client.h"
#include "hls/playlist_loader.h"
#include "http/curl_transfer.h"
#include "util/text.h"
#include "util/url.h"

namespace mm::relay {

namespace {

constexpr long kProbeTimeoutMs = 2000;
constexpr long kKeyTimeoutMs = 60000;
constexpr std::size_t kReadPiece = 64 * 1024;
constexpr int kHangUpCheckMs = 250;  // how often a stream waiting for the origin looks at the TV

// The time a request of the start may take: what is left of it, at least a millisecond (a
// request's 0 means no limit at all).
long TimeLeft(hls::Deadline deadline, long cap) { return std::max(1L, hls::MillisecondsLeft(deadline, cap)); }

bool NamesMpegUrl(std::string_view contentType) {
  std::string type = AsciiLower(contentType);
  return type.find("mpegurl") != std::string::npos;
}

bool PathEndsInM3u8(const std::string& url) { return UrlPathExtension(url) == ".m3u8"; }

// The file's extension for the relay's path, when it is a plain one (TVs look at it).
std::string FileExtension(const std::string& url) {
  std::string extension = UrlPathExtension(url);
  if (extension.size() > 6) return "";
  for (std::size_t i = 1; i < extension.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(extension[i]))) return "";
  }
  return extension;
}

// The origin's answer lines that a TV needs to seek in a file, passed through as they came.
const char* const kPassedFileHeaders[] = {"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges"};

// "bytes=first-[last]" or "bytes=-suffix", one range: what a TV sends. Anything else is not
// passed on to the origin.
bool WellFormedRange(std::string_view value) {
  if (!StartsWith(value, "bytes=", true)) return false;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return false;
  auto number = [](std::string_view text) { return text.size() <= 18 && AllDigits(text); };
  const std::string_view first = value.substr(0, dash), last = value.substr(dash + 1);
  if (first.empty()) return number(last);
  return number(first) && (last.empty() || number(last));
}

// Whether the TV hung up, asked at most every kHangUpCheckMs: the transfer asks far more often
// while bytes flow.
class HangUpWatch {
 public:
  explicit HangUpWatch(ServerResponse& response) : response_(response) {}
  bool Gone() {
    const auto now = std::chrono::steady_clock::now();
    if (!gone_ && now - checked_ >= std::chrono::milliseconds(kHangUpCheckMs)) {
      checked_ = now;
      gone_ = response_.ClientGone();
    }
    return gone_;
  }

 private:
  ServerResponse& response_;
  std::chrono::steady_clock::time_point checked_{};
  bool gone_ = false;
};

}  // namespace

std::string RandomToken() {
  std::random_device random;  // the system's source: getrandom on Linux, RtlGenRandom on Windows
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {  // 256 bits
    std::uint32_t word = random();
    for (int k = 0; k < 8; ++k, word >>= 4) token += hex[word & 0xF];
  }
  return token;
}

OriginKind ClassifyOrigin(const std::string& url, const AbortSignal* abort, bool localNetworkAllowed) {
  if (PathEndsInM3u8(url)) return OriginKind::Hls;
  hls::OriginProbe probe = hls::ProbeOrigin(url, kProbeTimeoutMs, abort, localNetworkAllowed);
  return NamesMpegUrl(probe.contentType) ? OriginKind::Hls : OriginKind::File;
}

RelaySession::RelaySession() = default;

RelaySession::~RelaySession() { Stop(); }

RelayFailure RelaySession::Start(const RelayRequest& request) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || server_.Running()) return RelayFailure::NoLocalAddress;
  }
  request_ = request;
  keys_ = std::make_shared<hls::KeyStore>(request.localNetworkAllowed);
  if (!IsWebUrl(request.originUrl)) return RelayFailure::NotWebAddress;
  const hls::Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.startTimeoutMs);
  try {
    if (RelayFailure failure = Prepare(deadline); failure != RelayFailure::None) return failure;
  } catch (const std::exception&) {
    // What an origin names may be more than can be had; that ends this cast, not the program.
    return RelayFailure::PlaylistTooLarge;
  }
  return Listen();
}

RelayFailure RelaySession::Prepare(hls::Deadline deadline) {
  OriginKind kind;
  hls::OriginProbe probe;
  if (request_.kind) {
    kind = *request_.kind;
  } else if (PathEndsInM3u8(request_.originUrl)) {
    kind = OriginKind::Hls;
  } else {
    probe = hls::ProbeOrigin(request_.originUrl, TimeLeft(deadline, kProbeTimeoutMs), &abort_, request_.localNetworkAllowed);
    kind = NamesMpegUrl(probe.contentType) ? OriginKind::Hls : OriginKind::File;
  }
  if (kind == OriginKind::Hls) return PrepareStream(deadline);
  // Its type and whether it takes ranges: asked above unless the caller classified it.
  if (request_.kind) {
    probe = hls::ProbeOrigin(request_.originUrl, TimeLeft(deadline, kProbeTimeoutMs), &abort_, request_.localNetworkAllowed);
  }
  if (probe.refusedAddress) return RelayFailure::LocalNetworkAddress;
  if (!probe.answered) return RelayFailure::OriginUnreachable;
  offer_.kind = OfferKind::File;
  offer_.mime = probe.contentType.empty() ? "application/octet-stream" : probe.contentType;
  byteSeek_ = probe.acceptsRanges;
  extension_ = FileExtension(request_.originUrl);
  offer_.protocolInfo = ProtocolInfo(offer_.mime, ContentFeatures(false, byteSeek_));
  return RelayFailure::None;
}

RelayFailure RelaySession::PrepareStream(hls::Deadline deadline) {
  hls::LoadedPlaylist loaded =
      hls::LoadMediaPlaylist(request_.originUrl, request_.limits.playlist, &abort_, request_.localNetworkAllowed, deadline);
  if (loaded.failure != RelayFailure::None) return loaded.failure;
  for (const hls::SegmentKey& key : loaded.media.keys) {
    if (key.method != hls::KeyMethod::Aes128) return RelayFailure::UnsupportedEncryption;
  }
  playlist_ = std::make_shared<const hls::MediaPlaylist>(std::move(loaded.media));
  playlistUrl_ = playlist_->url;
  if (RelayFailure failure = FetchFirstKey(deadline); failure != RelayFailure::None) return failure;
  offer_.live = !playlist_->endList;
  offer_.duration = offer_.live ? 0 : playlist_->Duration();
  if (playlist_->FragmentedMp4()) {
    offer_.kind = OfferKind::FragmentedMp4;
    offer_.mime = "video/mp4";
    extension_ = ".mp4";
  } else {
    offer_.kind = OfferKind::TransportStream;
    offer_.mime = TransportStreamMime(request_.sinkProtocolInfo);
    extension_ = ".ts";
  }
  offer_.protocolInfo = ProtocolInfo(offer_.mime, ContentFeatures(!offer_.live, false));
  return RelayFailure::None;
}

// The key the stream opens with belongs to the start: a key that cannot be had is told before
// the TV is given an address, and the TV's first request does not wait for it.
RelayFailure RelaySession::FetchFirstKey(hls::Deadline deadline) {
  if (playlist_->segments.empty() || playlist_->segments.front().key < 0) return RelayFailure::None;
  const hls::SegmentKey& first = playlist_->keys[static_cast<std::size_t>(playlist_->segments.front().key)];
  hls::AesKey key{};
  const RelayFailure failure =
      keys_->Get(playlist_->Address(first.uri), &abort_, key, TimeLeft(deadline, kKeyTimeoutMs));
  if (failure == RelayFailure::KeyUnreachable && hls::MillisecondsLeft(deadline, kKeyTimeoutMs) <= 0) {
    return RelayFailure::StartTimedOut;
  }
  return failure;
}

RelayFailure RelaySession::Listen() {
  // Piece by piece: see TemporaryNameFor in util/small_file.cpp.
  path_ = '/';
  path_ += RandomToken();
  path_ += "/stream";
  path_ += extension_;
  ServerOptions options;
  options.localAddress = request_.localAddress;
  options.allowedClient = request_.rendererAddress;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return RelayFailure::NoLocalAddress;
    if (!server_.Start(options, [this](const ServerRequest& r, ServerResponse& w) { Handle(r, w); })) {
      return RelayFailure::NoLocalAddress;
    }
  }
  offer_.url = "http://" + request_.localAddress + ":" + std::to_string(server_.Port()) + path_;
  return RelayFailure::None;
}

RelayOffer RelaySession::Offer() const { return offer_; }

std::string RelaySession::UrlFrom(double seconds) const {
  if (offer_.kind == OfferKind::File || offer_.live) return offer_.url;
  return offer_.url + "?start=" + std::to_string(playlist_->SegmentAt(seconds));
}

double RelaySession::SegmentStartFor(double seconds) const {
  if (offer_.kind == OfferKind::File || offer_.live) return 0;
  return playlist_->StartOf(playlist_->SegmentAt(seconds));
}

void RelaySession::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (SegmentSource* source : sources_) source->Stop();
  }
  abort_.Abort();
  server_.Stop();
}

bool RelaySession::Running() const { return server_.Running(); }

std::string RelaySession::Status() const {
  std::lock_guard lock(mutex_);
  return StreamStatusText(failure_);
}

void RelaySession::Note(RelayFailure failure) {
  if (failure == RelayFailure::None) return;
  std::lock_guard lock(mutex_);
  failure_ = failure;
}

std::vector<std::string> RelaySession::DlnaLines() const {
  bool timeSeek = offer_.kind != OfferKind::File && !offer_.live;
  std::vector<std::string> lines = {
      "transferMode.dlna.org: Streaming",
      "contentFeatures.dlna.org: " + ContentFeatures(timeSeek, byteSeek_),
  };
  if (offer_.live) lines.push_back("realTimeInfo.dlna.org: DLNA.ORG_TLAG=*");
  return lines;
}

void RelaySession::Handle(const ServerRequest& request, ServerResponse& response) {
  if (request.path != path_) {
    // Another cast's address, or a guess: nothing is said about what exists.
    response.Head(404, "Not Found", {"Content-Length: 0"});
    return;
  }
  if (offer_.kind == OfferKind::File) {
    ServeFile(request, response);
  } else {
    ServeStream(request, response);
  }
}

std::size_t RelaySession::StartSegment(const ServerRequest& request, bool& timeSeek) const {
  timeSeek = false;
  if (offer_.live) return 0;
  double seconds = 0;
  if (ParseTimeSeek(request.Header("TimeSeekRange.dlna.org"), seconds)) {
    timeSeek = true;
    return playlist_->SegmentAt(seconds);
  }
  std::string start = request.QueryValue("start");
  if (!start.empty()) {
    std::size_t index = static_cast<std::size_t>(std::max(0, ToInteger(start)));
    return std::min(index, playlist_->segments.empty() ? 0 : playlist_->segments.size() - 1);
  }
  return 0;
}

void RelaySession::ServeStream(const ServerRequest& request, ServerResponse& response) {
  // The stream's length is unknown before it is read; it can start at a segment, not a byte.
  std::string range = request.Header("Range");
  if (!range.empty() && range != "bytes=0-") {
    response.Head(406, "Not Acceptable", {"Content-Length: 0"});
    return;
  }
  bool timeSeek = false;
  std::size_t first = StartSegment(request, timeSeek);
  std::vector<std::string> lines = {"Content-Type: " + offer_.mime};
  for (std::string& line : DlnaLines()) lines.push_back(std::move(line));
  if (timeSeek) {
    lines.push_back("TimeSeekRange.dlna.org: " +
                    TimeSeekAnswer(playlist_->StartOf(first), offer_.duration, offer_.duration));
  }
  if (request.method == "HEAD") {
    response.Head(200, "OK", lines);
    return;
  }

  std::shared_ptr<const hls::MediaPlaylist> playlist = playlist_;
  if (offer_.live) {
    // A live window moves on while the TV thinks: the stream starts from the playlist as it is
    // now, three segments from its end as players do, so it plays near live.
    hls::LoadedPlaylist now = hls::LoadMediaPlaylist(playlistUrl_, request_.limits.playlist, &abort_, request_.localNetworkAllowed);
    if (now.failure == RelayFailure::None) playlist = std::make_shared<const hls::MediaPlaylist>(std::move(now.media));
    first = playlist->segments.size() > 3 ? playlist->segments.size() - 3 : 0;
  }
  SegmentSource source(std::move(playlist), playlistUrl_, first, keys_, request_.localNetworkAllowed, request_.limits);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    sources_.insert(&source);
    failure_ = RelayFailure::None;  // what ended an earlier stream is over with this one
  }
  source.Start();
  if (response.Head(200, "OK", lines)) Pump(source, response);
  source.Stop();
  Note(source.Failure());
  std::lock_guard lock(mutex_);
  sources_.erase(&source);
}

void RelaySession::Pump(SegmentSource& source, ServerResponse& response) {
  std::string piece(kReadPiece, '\0');
  for (;;) {
    bool timedOut = false;
    const std::size_t n = source.Read(piece.data(), piece.size(), kHangUpCheckMs, timedOut);
    if (timedOut) {
      // The origin keeps the stream waiting: a TV that hung up meanwhile frees its connection
      // now, not at a write that may never come.
      if (response.ClientGone()) return;
      continue;
    }
    if (n == 0 || !response.Body(std::string_view(piece.data(), n))) return;
  }
}

void RelaySession::ServeFile(const ServerRequest& request, ServerResponse& response) {
  const std::string range = request.Header("Range");
  if (!range.empty() && !WellFormedRange(range)) {
    response.Head(400, "Bad Request", {"Content-Length: 0"});
    return;
  }
  if (request.method == "HEAD") {
    ServeFileHead(range, response);
    return;
  }
  hls::StreamedFetch fetch;
  fetch.url = request_.originUrl;
  if (!range.empty()) fetch.headerLines.push_back("Range: " + range);
  fetch.abort = &abort_;
  fetch.localNetworkAllowed = request_.localNetworkAllowed;
  HangUpWatch watch(response);
  fetch.stillWanted = [&watch] { return !watch.Gone(); };
  bool answered = false;
  fetch.onHead = [&](const hls::OriginHead& head) {
    answered = true;
    if (head.status / 100 != 2 && head.status != 416) {
      Note(RelayFailure::OriginUnreachable);
      response.Head(502, "Bad Gateway", {"Content-Length: 0"});
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      failure_ = RelayFailure::None;  // the origin answers again
    }
    return AnswerFileHead(head, response);
  };
  fetch.onBody = [&](std::string_view piece) { return response.Body(piece); };
  const bool refused = hls::FetchStreamed(fetch).refusedAddress;
  if (!answered && !response.Stopping() && !watch.Gone()) {
    Note(refused ? RelayFailure::LocalNetworkAddress : RelayFailure::OriginUnreachable);
    response.Head(502, "Bad Gateway", {"Content-Length: 0"});
  }
}

// A TV's HEAD, from the origin's head as the probe learns it (a ranged GET where the origin
// refuses HEAD). Only a GET that fails interrupts the stream: a HEAD the origin cannot answer
// leaves the status alone.
void RelaySession::ServeFileHead(const std::string& range, ServerResponse& response) {
  const std::optional<hls::OriginHead> head =
      hls::FetchHead(request_.originUrl, range, kProbeTimeoutMs * 5, &abort_, request_.localNetworkAllowed);
  if (head) {
    AnswerFileHead(*head, response);
  } else if (!response.Stopping()) {
    response.Head(502, "Bad Gateway", {"Content-Length: 0"});
  }
}

// 200 without a Range and 206 with one, as the origin answered; its type and lengths, so the
// TV can seek by bytes.
bool RelaySession::AnswerFileHead(const hls::OriginHead& head, ServerResponse& response) const {
  std::vector<std::string> lines;
  for (const char* name : kPassedFileHeaders) {
    if (std::string value = head.Header(name); !value.empty()) lines.push_back(std::string(name) + ": " + value);
  }
  for (std::string& line : DlnaLines()) lines.push_back(std::move(line));
  if (head.status == 206) return response.Head(206, "Partial Content", lines);
  if (head.status == 416) return response.Head(416, "Range Not Satisfiable", lines);
  return response.Head(200, "OK", lines);
}

}  // namespace mm::relay
