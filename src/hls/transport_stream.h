#pragma once
// Where the MPEG transport stream of an HLS segment begins. Some CDNs put an image header
// (PNG, JPEG, GIF) in front of every segment and name it .png or .jpg; a TV fed those bytes
// loses sync at every segment. A transport stream is a run of 188-byte packets that each
// start with the sync byte 0x47, so it begins at the first of three sync bytes 188 apart.

#include <cstddef>
#include <string>
#include <string_view>

namespace mm::hls {

inline constexpr std::size_t kTsPacket = 188;
inline constexpr unsigned char kTsSync = 0x47;

// The offset of the first of three sync bytes 188 apart in `bytes`, looking from `from` on;
// npos when there is none. Fewer than three are no start: a lone 0x47 near the end of a
// segment is as likely a byte of anything else.
std::size_t FindTransportStreamStart(std::string_view bytes, std::size_t from = 0);

// The same cut on a segment that arrives in pieces: bytes are held until the start is found
// (or `searchLimit` bytes showed none, when the segment is passed on as it is: it is not a
// transport stream with a header, and guessing would only lose data), then passed through.
// Each byte is looked at once however small the pieces.
class TransportStreamCutter {
 public:
  explicit TransportStreamCutter(std::size_t searchLimit = std::size_t{1} << 20) : searchLimit_(searchLimit) {}

  void Feed(std::string_view piece, std::string& out);
  // The end of the segment: whatever is still held, from the start when one is found, else
  // as it is.
  void Finish(std::string& out);
  // Bytes dropped in front of the stream (the image header), for the tests and the status.
  std::size_t Skipped() const { return skipped_; }

 private:
  void PassFrom(std::size_t start, std::string& out);

  std::size_t searchLimit_;
  bool passing_ = false;
  std::string held_;
  std::size_t scanned_ = 0;  // offsets of held_ below this are known to start no stream
  std::size_t skipped_ = 0;
};

}  // namespace mm::hls
