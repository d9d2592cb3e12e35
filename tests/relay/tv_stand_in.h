#pragma once
// A strict TV on the other end of the relay: it asks HEAD first (as Samsung sets do), refuses
// an HLS type, then GETs the stream and reads it at a set pace, checking that a transport
// stream keeps its sync byte every 188 bytes.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace mm::test {

struct TvWatch {
  int headStatus = 0, status = 0;
  std::vector<std::string> headLines, lines;  // answer header lines of HEAD and GET
  std::string body;
  bool refusedType = false;      // the type was HLS (a TV that cannot play it stops here)
  bool syncLost = false;         // a transport stream without 0x47 at a multiple of 188
  bool answered = false;         // the GET ran to its end
  // The first header of that name in the GET's answer (HEAD's when `head`).
  std::string Header(const std::string& name, bool head = false) const;
};

struct TvOptions {
  std::vector<std::string> requestLines;  // e.g. a TimeSeekRange.dlna.org or Range line
  double bytesPerSecond = 8e6;            // the pace it reads at
  bool transportStream = true;            // check the sync bytes
  bool skipHead = false;
  std::size_t stopAfter = 0;              // hang up after this many bytes (0: read to the end)
  // Called for every piece; returning false hangs up. May block, as a paused TV does.
  std::function<bool(std::size_t total)> onPiece;
};

TvWatch WatchOnTv(const std::string& url, const TvOptions& options = {});

// True when every 188th byte from the start is 0x47.
bool KeepsSync(const std::string& stream);

}  // namespace mm::test
