#pragma once
// Requests to an HLS or file origin (playlists, keys, segments, files), over the program's
// libcurl transfer: web addresses only, the program's user agent, time-outs that end a dead
// origin but not a paused TV, and an abort that ends a request at once when the relay or a
// download stops.
// Every address here comes from catalogue data: unless the catalogue source is itself on the
// user's own network (localNetworkAllowed), none of them may lead there.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace mm {
class AbortSignal;
class CurlSession;
}

namespace mm::hls {

struct OriginAnswer {
  bool ok = false;        // a complete 2xx answer within the cap
  bool overCap = false;   // the answer was longer than allowed
  Bytes body;
  std::string effectiveUrl;  // after redirects: the base for the playlist's relative addresses
  bool refusedAddress = false;  // it led to the user's own network, which was not allowed
};

// GET of a whole (small) answer: a playlist or a key. `maxBytes` bounds what is held, and
// `timeoutMs` how long it may take.
// `localNetworkAllowed`: whether it may lead to the user's own network (TransferRequest).
OriginAnswer FetchWhole(const std::string& url, std::size_t maxBytes, const AbortSignal* abort,
                        bool localNetworkAllowed, long timeoutMs = 60000);

// The head of a streamed answer.
struct OriginHead {
  int status = 0;
  std::vector<std::string> headerLines;
  // The first header of that name (any letter case), trimmed; empty when missing.
  std::string Header(std::string_view name) const;
};

struct StreamedFetch {
  std::string url;
  std::string verb = "GET";                 // or HEAD
  std::vector<std::string> headerLines;     // e.g. "Range: bytes=0-99"
  std::size_t maxBytes = 0;                 // 0: no cap
  long totalTimeoutMs = 0;                  // 0: none (a stream lasts as long as the film)
  const AbortSignal* abort = nullptr;
  bool localNetworkAllowed = false;
  std::function<bool(const OriginHead&)> onHead;   // false ends the transfer
  std::function<bool(std::string_view)> onBody;    // may block; false ends the transfer
  std::function<bool()> stillWanted;               // asked while waiting; false ends the transfer
  long stallTimeoutS = 30;                          // no byte for this long ends a dead origin
  CurlSession* session = nullptr;                   // a kept connection to reuse; null: one of its own
  long receiveBufferBytes = 0;                      // TransferRequest's; 0: curl's own
};

struct StreamedResult {
  bool ok = false;       // the transfer ran to its end
  bool overCap = false;
  bool refusedAddress = false;
};

StreamedResult FetchStreamed(const StreamedFetch& fetch);

// The head a GET of `url` would have (for the byte range `range`, "bytes=...", when given),
// within `timeoutMs`: the origin's answer to a HEAD, or, from an origin that refuses HEAD, to a
// ranged GET (for the first byte when no range is given, its head then made the whole file's).
// Nothing when neither answers 2xx (416 counts for a range); `refused` tells whether the rule on
// the user's own network stopped it.
std::optional<OriginHead> FetchHead(const std::string& url, const std::string& range, long timeoutMs,
                                    const AbortSignal* abort, bool localNetworkAllowed, bool* refused = nullptr);

// What the origin says about an address, from FetchHead.
struct OriginProbe {
  bool answered = false;
  std::string contentType;
  bool acceptsRanges = false;
  bool refusedAddress = false;
};
OriginProbe ProbeOrigin(const std::string& url, long timeoutMs, const AbortSignal* abort, bool localNetworkAllowed);

// "Range: bytes=O-E" for a byte range of `length` bytes from `offset`.
std::string RangeLine(std::uint64_t offset, std::uint64_t length);

}  // namespace mm::hls
