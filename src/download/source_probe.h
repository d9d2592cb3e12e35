#pragma once
// The first look at a download's address: a ranged GET of its first bytes, which tells an HLS
// playlist ("#EXTM3U") from a file, and for a file whether the origin answers ranges (206) and
// how large it is. A GET rather than a HEAD: many origins answer HEAD differently from GET, or
// not at all, and the first bytes are needed anyway.

#include <cstdint>
#include <string>

#include "download/retrying_fetch.h"

namespace mm {
class AbortSignal;
class CurlSession;
}

namespace mm::download {

struct SourceProbe {
  FetchOutcome outcome;        // failure None: the rest is known
  bool isHls = false;
  bool ranges = false;         // answered 206 to a range
  std::uint64_t size = 0;      // the file's size; 0 when unknown
  std::string contentType;
};

SourceProbe ProbeSource(const std::string& url, bool localNetworkAllowed, const AbortSignal& abort,
                        const RetryPolicy& policy, long stallSeconds, CurlSession* session);

// The extension for a file: its address's (".mkv"), else one for its content type, else none.
std::string FileExtension(const std::string& url, const std::string& contentType);

}  // namespace mm::download
