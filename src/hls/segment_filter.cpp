/*
 * Carries one segment answer to the caller's write: Attach hooks the fetch's head to Head and each
 * body piece to Pass, Head sets a byte window from the status, Pass windows, decrypts and cuts
 * each piece in that order, and Finish writes what the decryptor and the cutter still hold.
 * Decrypt affects only pieces that arrive after it. Both callbacks capture this, so the filter
 * must outlive the fetch's use of them.
 */
#include "hls/segment_filter.h"

#include <algorithm>

namespace mm::hls {

bool SegmentFilter::Decrypt(const AesKey& secret, const AesIv& iv) {
  decryptor_.emplace(secret, iv);
  return decryptor_->Ok();
}

void SegmentFilter::Attach(StreamedFetch& fetch) {
  fetch.onHead = [this](const OriginHead& head) { return Head(head); };
  fetch.onBody = [this](std::string_view piece) { return Pass(piece); };
}

bool SegmentFilter::Finish() {
  plain_.clear();
  out_.clear();
  if (decryptor_ && !decryptor_->Finish(plain_)) return false;
  if (cut_) {
    cutter_.Feed(plain_, out_);
    cutter_.Finish(out_);
  } else {
    out_ = plain_;
  }
  if (!out_.empty()) write_(out_);  // a refused write: stopped, nobody takes the rest
  return true;
}

// A 200 to a ranged fetch is the whole file, so offset bytes are skipped and length taken: offset
// 1000 and length 500 pass bytes 1000 to 1499. A 206 already starts at the offset. Any other
// status outside 2xx ends the transfer.
bool SegmentFilter::Head(const OriginHead& head) {
  status_ = head.status;
  if (head.status == 200 && range_) {
    skip_ = range_->offset;
    take_ = range_->length;
  } else if (head.status == 206 && range_) {
    take_ = range_->length;
  } else if (head.status < 200 || head.status >= 300) {
    return false;
  }
  return true;
}

bool SegmentFilter::Pass(std::string_view piece) {
  if (skip_) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, piece.size()));
    piece.remove_prefix(n);
    skip_ -= n;
  }
  // Once take_ reaches 0, every later piece is cut to nothing and returns true without writing.
  if (piece.size() > take_) piece = piece.substr(0, static_cast<std::size_t>(take_));
  take_ -= piece.size();
  plain_.clear();
  out_.clear();
  if (decryptor_) {
    // A failed update is recorded, and the false ends the transfer.
    if (!decryptor_->Update(piece, plain_)) return !(decryptionFailed_ = true);
    piece = plain_;
  }
  if (cut_) {
    cutter_.Feed(piece, out_);
    piece = out_;
  }
  if (piece.empty()) return true;
  passedOn_ = true;
  return write_(piece);
}

StreamedFetch SegmentFetch(const std::string& uri, const std::optional<ByteRange>& range, std::size_t maxSegmentBytes) {
  StreamedFetch fetch;
  fetch.url = uri;
  if (range) fetch.headerLines.push_back(RangeLine(range->offset, range->length));
  // With a range, the cap also bounds an origin that ignores it and sends the whole file.
  fetch.maxBytes = range ? static_cast<std::size_t>(std::min<std::uint64_t>(
                               range->offset + range->length + maxSegmentBytes, SIZE_MAX / 2))
                         : maxSegmentBytes;
  return fetch;
}

}  // namespace mm::hls
