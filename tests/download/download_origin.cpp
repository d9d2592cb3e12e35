/*
 * Wraps the file origin of `origin_` so a test can slow answers, refuse byte ranges and inject
 * faults per path, and puts HLS programmes of each kind on it from the shared fixtures. Every
 * request reaches Answer, which picks a fault for the path under `mutex_`, asks the wrapped origin
 * for the file, then stamps the pace and the cut or stall onto its answer. The setters take the
 * same mutex, so a test may change faults, ranges or pace from its own thread while connections
 * are being served.
 */
#include "download/download_origin.h"

#include <numeric>
#include <optional>

namespace mm::test {

DownloadOrigin::DownloadOrigin() {
  // Requests go through the server's fallback, so every one passes through Answer's fault and pace
  // handling.
  origin_.server.SetFallback([this](const RecordedRequest& request) { return Answer(request); });
}

void DownloadOrigin::FailNext(const std::string& path, std::vector<Fault> faults) {
  std::lock_guard lock(mutex_);
  // Appends, so a second call queues its faults behind those still unused from the first.
  for (const Fault& fault : faults) next_[path].push_back(fault);
}

void DownloadOrigin::FailAlways(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier fault for the path; faults queued by FailNext still win while any remain.
  always_[path] = fault;
}

void DownloadOrigin::SetRanges(bool answered) {
  std::lock_guard lock(mutex_);
  ranges_ = answered;
}

void DownloadOrigin::SetPace(std::size_t bytesPerSecond, int latencyMs) {
  std::lock_guard lock(mutex_);
  bytesPerSecond_ = bytesPerSecond;
  latencyMs_ = latencyMs;
}

CannedResponse DownloadOrigin::Answer(const RecordedRequest& request) {
  // Faults are keyed on the path alone: "/a/x.ts?t=1" becomes "/a/x.ts", and a target with no '?'
  // is kept whole.
  const std::string path = request.target.substr(0, request.target.find('?'));
  std::optional<Fault> fault;
  RecordedRequest asked = request;
  {
    std::lock_guard lock(mutex_);
    // An emptied queue falls through to the path's FailAlways fault, if there is one.
    if (auto queued = next_.find(path); queued != next_.end() && !queued->second.empty()) {
      fault = queued->second.front();
      queued->second.pop_front();
    } else if (auto always = always_.find(path); always != always_.end()) {
      fault = always->second;
    }
    if (!ranges_) {
      // Stripping Range from the copy makes the wrapped origin answer the whole file; the
      // Accept-Ranges removal below hides that it could do otherwise.
      std::erase_if(asked.headers, [](const auto& header) { return header.first == "Range"; });
    }
  }
  // A nonzero status is answered without touching the file, and any cut or stall in the same fault
  // is ignored.
  if (fault && fault->status) return CannedResponse{fault->status, "Failed", {}, "no"};
  // Called outside the lock, so setters are not blocked while the wrapped origin builds its
  // answer.
  CannedResponse response = origin_.Answer(asked);
  std::lock_guard lock(mutex_);
  if (!ranges_) std::erase_if(response.headers, [](const auto& header) { return header.first == "Accept-Ranges"; });
  response.bytesPerSecond = bytesPerSecond_;
  response.delayMs = latencyMs_;
  response.closeMidway = fault && fault->cut;
  response.stallMidway = fault && fault->stall;
  return response;
}

namespace {

std::string KeyLine(const std::string& uri) { return "#EXT-X-KEY:METHOD=AES-128,URI=\"" + uri + "\"\n"; }

// Puts each segment at prefix plus its name and returns the names relative to prefix, for the
// playlist; stem "high" with three segments gives high0.ts, high1.ts, high2.ts. A non-empty
// `front` is stored ahead of each body and the names end in .png.
std::vector<std::string> PutSegments(DownloadOrigin& origin, const std::string& prefix, const std::string& stem,
                                     const std::vector<std::string>& segments, const std::string& front = "") {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    names.push_back(stem + std::to_string(i) + (front.empty() ? ".ts" : ".png"));
    origin.Put(prefix + names.back(), front + segments[i]);
  }
  return names;
}

}  // namespace

HlsProgramme PutProgramme(DownloadOrigin& origin, HlsKind kind, const std::string& prefix) {
  const HlsFixtures& fx = Fixtures();
  HlsProgramme programme;
  // The sum of the fixture durations; the fMP4 kind overrides it below.
  programme.seconds = std::accumulate(fx.durations.begin(), fx.durations.end(), 0.0);
  programme.url = origin.Url(prefix + "index.m3u8");
  std::string text;
  if (kind == HlsKind::Plain) {
    text = MediaPlaylistText(PutSegments(origin, prefix, "high", fx.high), fx.durations, "", true);
    programme.expected = fx.Joined(fx.high);
  } else if (kind == HlsKind::MasterAes) {
    origin.Put(prefix + "key.bin", fx.key);
    // No IV attribute: each segment's IV is its media sequence number, as the fixtures were made.
    origin.Put(prefix + "high.m3u8", MediaPlaylistText(PutSegments(origin, prefix, "high", fx.encrypted), fx.durations,
                                                       KeyLine("key.bin"), true));
    origin.Put(prefix + "low.m3u8", MediaPlaylistText(PutSegments(origin, prefix, "low", fx.low), fx.durations, "", true));
    // Lists the low rendition before the high one, yet `expected` is the high fixture decrypted,
    // so the download must pick the higher bandwidth.
    text = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=900000\nhigh.m3u8\n";
    programme.expected = fx.Joined(fx.high);
  } else if (kind == HlsKind::ImageHeaders) {
    // Each body is the image header followed by the segment; `expected` leaves the headers out.
    text = MediaPlaylistText(PutSegments(origin, prefix, "pic", fx.high, fx.png), fx.durations, "", true);
    programme.expected = fx.Joined(fx.high);
  } else if (kind == HlsKind::Fmp4) {
    origin.Put(prefix + "init.mp4", fx.init);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < fx.fragments.size(); ++i) {
      names.push_back("frag" + std::to_string(i) + ".m4s");
      origin.Put(prefix + names.back(), fx.fragments[i]);
    }
    // Every fragment is given one second, which is why `seconds` becomes the fragment count.
    text = MediaPlaylistText(names, std::vector<double>(names.size(), 1.0), "#EXT-X-MAP:URI=\"init.mp4\"\n", true);
    programme.expected = fx.init + fx.Joined(fx.fragments);
    programme.seconds = static_cast<double>(names.size());
  } else {
    origin.Put(prefix + "all.ts", fx.Joined(fx.high));
    text = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:2\n";
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < fx.high.size(); ++i) {
      // Offsets are cumulative: segments of 100 and 200 bytes give "100@0" then "200@100", each
      // pointing into the single all.ts.
      text += "#EXTINF:" + std::to_string(fx.durations[i]) + ",\n#EXT-X-BYTERANGE:" + std::to_string(fx.high[i].size()) +
              "@" + std::to_string(offset) + "\nall.ts\n";
      offset += fx.high[i].size();
    }
    text += "#EXT-X-ENDLIST\n";
    programme.expected = fx.Joined(fx.high);
  }
  // Put last, so every file the playlist names is already there.
  origin.Put(prefix + "index.m3u8", text, "application/vnd.apple.mpegurl");
  return programme;
}

}  // namespace mm::test
