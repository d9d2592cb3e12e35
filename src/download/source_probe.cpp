/*
 * Probes a download address by fetching its first 1024 bytes with a ranged GET, retried under the
 * given policy. It reports whether the address is an HLS playlist, whether ranges work and the
 * total size. ProbeOnce fills the shared SourceProbe from the fetch's head and body callbacks.
 * FileExtension separately picks an extension from the address or, failing that, from the content
 * type.
 */
#include "download/source_probe.h"

#include <array>
#include <utility>

#include "hls/origin_client.h"
#include "http/abort_signal.h"
#include "util/text.h"

namespace mm::download {

namespace {

constexpr std::size_t kProbeBytes = 1024;

std::uint64_t ToNumber(std::string_view digits) {
  // More than 18 digits could overflow stoull, so such values count as unknown (0), as empty or
  // non-digit text does.
  if (digits.empty() || !AllDigits(std::string(digits)) || digits.size() > 18) return 0;
  return std::stoull(std::string(digits));
}

// The total of "Content-Range: bytes 0-1023/123456"; 0 when unknown ("*").
std::uint64_t RangeTotal(const std::string& contentRange) {
  const std::size_t slash = contentRange.rfind('/');
  return slash == std::string::npos ? 0 : ToNumber(contentRange.substr(slash + 1));
}

bool LooksLikePlaylist(std::string_view head) {
  // Skips a UTF-8 byte order mark and any leading blanks and line breaks before looking for the
  // tag.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  while (!head.empty() && (head.front() == ' ' || head.front() == '\r' || head.front() == '\n')) head.remove_prefix(1);
  return head.substr(0, 7) == "#EXTM3U";
}

AttemptResult ProbeOnce(const std::string& url, bool localNetworkAllowed, const AbortSignal& abort, long stallSeconds,
                        CurlSession* session, SourceProbe& probe) {
  AttemptResult result;
  std::string head;
  hls::StreamedFetch fetch;
  fetch.url = url;
  fetch.headerLines = {"Range: bytes=0-" + std::to_string(kProbeBytes - 1)};
  fetch.abort = &abort;
  fetch.localNetworkAllowed = localNetworkAllowed;
  fetch.stallTimeoutS = stallSeconds;
  fetch.session = session;
  fetch.onHead = [&](const hls::OriginHead& answer) {
    result.status = answer.status;
    // A non-2xx status ends the fetch. A 206 gives the total after the slash of Content-Range; any
    // other 2xx gives the Content-Length.
    if (answer.status / 100 != 2) return false;
    probe.ranges = answer.status == 206;
    probe.size = probe.ranges ? RangeTotal(answer.Header("Content-Range")) : ToNumber(answer.Header("Content-Length"));
    probe.contentType = answer.Header("Content-Type");
    return true;
  };
  fetch.onBody = [&](std::string_view piece) {
    head.append(piece.substr(0, kProbeBytes - std::min(head.size(), kProbeBytes)));
    return head.size() < kProbeBytes;  // an origin without ranges sends it all: enough is known
  };
  const hls::StreamedResult streamed = hls::FetchStreamed(fetch);
  if (streamed.refusedAddress) result.failure = DownloadFailure::LocalNetworkAddress;
  // Stopping the body after 1024 bytes ends the fetch early, so holding that many bytes also
  // counts as complete.
  result.complete = result.status / 100 == 2 && (streamed.ok || head.size() >= kProbeBytes);
  probe.isHls = LooksLikePlaylist(head);
  return result;
}

}  // namespace

SourceProbe ProbeSource(const std::string& url, bool localNetworkAllowed, const AbortSignal& abort,
                        const RetryPolicy& policy, long stallSeconds, CurlSession* session) {
  SourceProbe probe;
  // Each retry reruns ProbeOnce on the same probe, so the fields returned are those of the last
  // attempt.
  probe.outcome = WithRetries([&] { return ProbeOnce(url, localNetworkAllowed, abort, stallSeconds, session, probe); },
                              policy, abort);
  return probe;
}

std::string FileExtension(const std::string& url, const std::string& contentType) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // The query and fragment are cut first. The dot must follow the last slash, and the extension,
  // dot included, must be at most six characters: "/v/clip.MKV?t=1" gives ".mkv".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && path.size() - dot <= 6) {
    std::string extension = AsciiLower(path.substr(dot));
    bool plain = extension.size() > 1;
    for (std::size_t i = 1; i < extension.size(); ++i) {
      plain = plain && ((extension[i] >= 'a' && extension[i] <= 'z') || (extension[i] >= '0' && extension[i] <= '9'));
    }
    if (plain) return extension;
  }
  static const std::array<std::pair<std::string_view, std::string_view>, 7> types = {{
      {"video/mp4", ".mp4"}, {"video/x-matroska", ".mkv"}, {"video/webm", ".webm"}, {"video/mp2t", ".ts"},
      {"video/x-flv", ".flv"}, {"video/quicktime", ".mov"}, {"video/x-msvideo", ".avi"},
  }};
  // Parameters after ';' are dropped, and the type is lowercased and trimmed before matching, so
  // "Video/MP4; codecs=x" gives ".mp4".
  const std::string type = AsciiLower(contentType.substr(0, contentType.find(';')));
  for (const auto& [name, extension] : types) {
    if (Trim(type) == name) return std::string(extension);
  }
  return {};
}

}  // namespace mm::download
