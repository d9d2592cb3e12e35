/*
 * Builds libcurl transfer requests to origins from one base (user agent, Accept, time-outs, abort,
 * local-network rule) and maps their results. FetchWhole holds a small answer whole, and
 * FetchStreamed hands the head and body to callbacks. FetchHead builds on FetchStreamed, trying a
 * HEAD and then a GET that stops at the head. ProbeOrigin reads the content type and range support
 * from that head. A non-web address returns a default, failed result before any request is made.
 */
#include "hls/origin_client.h"

#include "http/curl_transfer.h"
#include "http/request_headers.h"

namespace mm::hls {

namespace {

TransferRequest BaseRequest(const std::string& url, const AbortSignal* abort, bool localNetworkAllowed) {
  TransferRequest request;
  // Only the request sent on the wire is escaped; callers keep the URL as they gave it.
  request.url = EscapeUrlForWire(url);
  request.userAgent = std::string(kDefaultUserAgent);
  request.headerLines = {"Accept: */*"};
  request.connectTimeoutMs = 10000;
  // No byte for this long ends a dead origin. A TV that pauses holds the transfer in the body
  // callback; the first byte after the pause counts as progress again.
  request.stallTimeoutS = 30;
  request.abort = abort;
  request.localNetworkAllowed = localNetworkAllowed;
  return request;
}

// The head of a whole file from the head of its first byte (206, "Content-Range: bytes 0-0/N"):
// what a HEAD would have said. The 206 shows that ranges work, whatever Accept-Ranges said.
OriginHead WholeFileHead(const OriginHead& ranged) {
  // Keeps the other header lines, dropping the three that described the one-byte answer rather
  // than the file.
  OriginHead whole{200, {}};
  for (const std::string& line : ranged.headerLines) {
    if (StartsWith(line, "Content-Range:", true) || StartsWith(line, "Content-Length:", true) ||
        StartsWith(line, "Accept-Ranges:", true)) {
      continue;
    }
    whole.headerLines.push_back(line);
  }
  const std::string range = ranged.Header("Content-Range");
  // The total follows the last slash: "bytes 0-0/5000" gives Content-Length: 5000, while "*" or no
  // slash gives no Content-Length.
  const std::size_t slash = range.rfind('/');
  const std::string total = slash == std::string::npos ? std::string() : range.substr(slash + 1);
  if (AllDigits(total)) {
    whole.headerLines.push_back("Content-Length: " + total);
  }
  whole.headerLines.push_back("Accept-Ranges: bytes");
  return whole;
}

}  // namespace

std::string OriginHead::Header(std::string_view name) const {
  for (const std::string& line : headerLines) {
    std::size_t colon = line.find(':');
    // The colon must come right after the name, so "Content-Type" does not match "Content-Typed"
    // or "Content-Type :".
    if (colon == std::string::npos || colon != name.size()) continue;
    if (AsciiLower(line.substr(0, colon)) != AsciiLower(name)) continue;
    std::size_t start = line.find_first_not_of(" \t", colon + 1);
    // A header with an empty value returns empty, just as a missing header does.
    if (start == std::string::npos) return {};
    std::size_t end = line.find_last_not_of(" \t");
    return line.substr(start, end - start + 1);
  }
  return {};
}

OriginAnswer FetchWhole(const std::string& url, std::size_t maxBytes, const AbortSignal* abort,
                        bool localNetworkAllowed, long timeoutMs) {
  OriginAnswer answer;
  if (!IsWebUrl(url)) return answer;
  TransferRequest request = BaseRequest(url, abort, localNetworkAllowed);
  request.maxAnswerBytes = maxBytes;
  request.totalTimeoutMs = timeoutMs;
  TransferResult result = RunTransfer(request);
  answer.overCap = result.overCap;
  answer.refusedAddress = result.refusedAddress;
  // A non-2xx answer leaves ok false even though its body is kept.
  answer.ok = result.answered && result.status >= 200 && result.status < 300;
  answer.body = std::move(result.body);
  // Without an address after redirects from the transfer, the requested address is the base.
  answer.effectiveUrl = result.effectiveUrl.empty() ? url : result.effectiveUrl;
  return answer;
}

StreamedResult FetchStreamed(const StreamedFetch& fetch) {
  StreamedResult outcome;
  if (!IsWebUrl(fetch.url)) return outcome;
  TransferRequest request = BaseRequest(fetch.url, fetch.abort, fetch.localNetworkAllowed);
  request.verb = fetch.verb;
  for (const std::string& line : fetch.headerLines) request.headerLines.push_back(line);
  request.maxAnswerBytes = fetch.maxBytes;
  request.totalTimeoutMs = fetch.totalTimeoutMs;
  // Missing callbacks count as "go on".
  request.onHead = [&fetch](int status, const std::vector<std::string>& lines) {
    return !fetch.onHead || fetch.onHead(OriginHead{status, lines});
  };
  request.onBody = [&fetch](std::string_view piece) { return !fetch.onBody || fetch.onBody(piece); };
  request.stillWanted = fetch.stillWanted;
  request.stallTimeoutS = fetch.stallTimeoutS;
  request.receiveBufferBytes = fetch.receiveBufferBytes;
  TransferResult result = RunTransfer(request, fetch.session);
  // ok means only that the transfer answered; callers see the status in onHead.
  outcome.ok = result.answered;
  outcome.overCap = result.overCap;
  outcome.refusedAddress = result.refusedAddress;
  return outcome;
}

std::optional<OriginHead> FetchHead(const std::string& url, const std::string& range, long timeoutMs,
                                    const AbortSignal* abort, bool localNetworkAllowed, bool* refused) {
  std::optional<OriginHead> answer;
  // The GET runs only when the HEAD gave no acceptable head and was not refused.
  for (const char* verb : {"HEAD", "GET"}) {
    StreamedFetch fetch;
    fetch.url = url;
    fetch.verb = verb;
    // Without a range of the caller's, a GET asks for the first byte only, to learn the head.
    const bool firstByte = fetch.verb == "GET" && range.empty();
    if (!range.empty()) fetch.headerLines.push_back("Range: " + range);
    if (firstByte) fetch.headerLines.push_back("Range: bytes=0-0");
    fetch.totalTimeoutMs = timeoutMs;
    fetch.abort = abort;
    fetch.localNetworkAllowed = localNetworkAllowed;
    fetch.onHead = [&](const OriginHead& head) {
      // A 416 is accepted only when the caller asked for a range.
      if (head.status / 100 == 2 || (head.status == 416 && !range.empty())) {
        // Only the first-byte GET answered with 206 is rewritten; a 200 from an origin that
        // ignored Range is kept as it is.
        answer = firstByte && head.status == 206 ? WholeFileHead(head) : head;
      }
      // Ending at the head means neither verb reads a body.
      return false;  // the head is all that is wanted
    };
    const bool refusedHere = FetchStreamed(fetch).refusedAddress;
    // Reports the last attempt only.
    if (refused) *refused = refusedHere;
    // A HEAD that led into the user's own network: a GET goes there too.
    if (answer || refusedHere) break;
  }
  return answer;
}

OriginProbe ProbeOrigin(const std::string& url, long timeoutMs, const AbortSignal* abort, bool localNetworkAllowed) {
  OriginProbe probe;
  const std::optional<OriginHead> head = FetchHead(url, "", timeoutMs, abort, localNetworkAllowed, &probe.refusedAddress);
  if (!head) return probe;
  probe.answered = true;
  probe.contentType = head->Header("Content-Type");
  // Matches "bytes" in any case; a head from WholeFileHead always passes.
  probe.acceptsRanges = AsciiLower(head->Header("Accept-Ranges")) == "bytes";
  return probe;
}

std::string RangeLine(std::uint64_t offset, std::uint64_t length) {
  // The end is inclusive: offset 100 and length 50 give bytes=100-149.
  return "Range: bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1);
}

}  // namespace mm::hls
