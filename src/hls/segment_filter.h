#pragma once
// One attempt at a segment: the origin's answer on its way out, windowed to the segment's byte
// range, decrypted and cut to its transport stream. The relay passes the bytes to a TV, the
// downloads to a file; where they go is the caller's `write`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hls/aes_decryptor.h"
#include "hls/hls_playlist.h"
#include "hls/origin_client.h"
#include "hls/transport_stream.h"

namespace mm::hls {

class SegmentFilter {
 public:
  // `write` takes the clean bytes; false ends the transfer.
  using Write = std::function<bool(std::string_view)>;
  SegmentFilter(Write write, const std::optional<ByteRange>& range, bool cutToTransportStream)
      : write_(std::move(write)), range_(range), cut_(cutToTransportStream) {}

  // False when the system cipher could not be set up.
  bool Decrypt(const AesKey& secret, const AesIv& iv);
  // Routes the fetch's head and body through this filter.
  void Attach(StreamedFetch& fetch);
  // After a complete answer: what the decryptor and the cutter still hold is written. False
  // when the decryption failed.
  bool Finish();

  bool PassedOn() const { return passedOn_; }
  bool DecryptionFailed() const { return decryptionFailed_; }
  bool WrongStatus() const { return status_ != 0 && (status_ < 200 || status_ >= 300); }
  int Status() const { return status_; }  // the answer's status; 0 before the head

 private:
  bool Head(const OriginHead& head);
  bool Pass(std::string_view piece);

  Write write_;
  const std::optional<ByteRange> range_;
  const bool cut_;
  std::optional<AesDecryptor> decryptor_;
  TransportStreamCutter cutter_;
  bool passedOn_ = false, decryptionFailed_ = false;
  int status_ = 0;
  // An origin that ignores the Range line answers 200 with the whole file: the window
  // takes the range out of it.
  std::uint64_t skip_ = 0, take_ = UINT64_MAX;
  std::string plain_, out_;
};

// The fetch of a segment (its byte range when given), capped at `maxSegmentBytes` of answer.
StreamedFetch SegmentFetch(const std::string& uri, const std::optional<ByteRange>& range, std::size_t maxSegmentBytes);

}  // namespace mm::hls
