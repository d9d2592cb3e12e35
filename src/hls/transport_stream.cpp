#include "hls/transport_stream.h"

namespace mm::hls {

namespace {

// The bytes a start needs in view: its sync byte and two more 188 and 376 bytes on.
constexpr std::size_t kRun = 2 * kTsPacket + 1;

bool IsSync(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]) == kTsSync; }

}  // namespace

std::size_t FindTransportStreamStart(std::string_view bytes, std::size_t from) {
  if (bytes.size() < kRun) return std::string_view::npos;
  const std::size_t last = bytes.size() - kRun;  // the last offset with a whole run in view
  for (std::size_t i = bytes.find(static_cast<char>(kTsSync), from); i != std::string_view::npos && i <= last;
       i = bytes.find(static_cast<char>(kTsSync), i + 1)) {
    if (IsSync(bytes, i + kTsPacket) && IsSync(bytes, i + 2 * kTsPacket)) return i;
  }
  return std::string_view::npos;
}

void TransportStreamCutter::PassFrom(std::size_t start, std::string& out) {
  skipped_ = start;
  out.append(held_, start, std::string::npos);
  held_.clear();
  scanned_ = 0;
  passing_ = true;
}

void TransportStreamCutter::Feed(std::string_view piece, std::string& out) {
  if (passing_) {
    out.append(piece);
    return;
  }
  held_.append(piece);
  // Only what came since the last piece is new: the scan goes on where it stopped.
  const std::size_t start = FindTransportStreamStart(held_, scanned_);
  if (start != std::string::npos) {
    PassFrom(start, out);
    return;
  }
  if (held_.size() >= kRun) scanned_ = held_.size() - kRun + 1;
  if (held_.size() > searchLimit_) PassFrom(0, out);
}

void TransportStreamCutter::Finish(std::string& out) {
  // Every whole run was looked at as it came: a segment that showed none goes on unchanged.
  if (!passing_) PassFrom(0, out);
  passing_ = false;
}

}  // namespace mm::hls
