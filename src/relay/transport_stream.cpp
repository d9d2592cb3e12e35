/*
 * Finds where a transport stream starts within a segment by looking for sync bytes one packet
 * apart, so the bytes before that start can be dropped. TransportStreamCutter takes a segment in
 * pieces through Feed and ends it with Finish. It holds bytes only until a start is found or
 * searchLimit_ is passed, and after that passes them straight through.
 */
#include "relay/transport_stream.h"

namespace mm::relay {

namespace {

bool SyncRunAt(std::string_view bytes, std::size_t offset) {
  for (std::size_t k = 0; k < 3; ++k) {
    std::size_t at = offset + k * kTsPacket;
    // A run cut short by the end of the bytes still counts when at least its first sync byte
    // matched, so a short final segment can still be found.
    if (at >= bytes.size()) return k > 0;
    if (static_cast<unsigned char>(bytes[at]) != kTsSync) return false;
  }
  return true;
}

}  // namespace

std::size_t FindTransportStreamStart(std::string_view bytes) {
  for (std::size_t i = bytes.find(static_cast<char>(kTsSync)); i != std::string_view::npos;
       i = bytes.find(static_cast<char>(kTsSync), i + 1)) {
    if (SyncRunAt(bytes, i)) return i;
  }
  return std::string_view::npos;
}

void TransportStreamCutter::Feed(std::string_view piece, std::string& out) {
  if (passing_) {
    out.append(piece);
    return;
  }
  held_.append(piece);
  // Only a start with all three packets present is certain before the segment ends.
  const std::size_t run = 2 * kTsPacket + 1;
  if (held_.size() >= run) {
    std::string_view held(held_);
    // The bound i + run <= size keeps SyncRunAt from accepting a run cut short here; a candidate
    // too near the end waits for more bytes instead.
    for (std::size_t i = held.find(static_cast<char>(kTsSync)); i != std::string_view::npos && i + run <= held.size();
         i = held.find(static_cast<char>(kTsSync), i + 1)) {
      if (SyncRunAt(held, i)) {
        skipped_ = i;
        out.append(held.substr(i));
        held_.clear();
        passing_ = true;
        return;
      }
    }
  }
  // Past searchLimit_ with no start found, the held bytes pass through uncut and skipped_ is left
  // unchanged.
  if (held_.size() > searchLimit_) {
    out.append(held_);
    held_.clear();
    passing_ = true;
  }
}

void TransportStreamCutter::Finish(std::string& out) {
  if (!passing_) {
    std::size_t start = FindTransportStreamStart(held_);
    // At the segment's end a shorter run is accepted; with none at all, every held byte is kept.
    // passing_ is then reset for the next segment.
    if (start == std::string::npos) start = 0;
    skipped_ = start;
    out.append(held_, start);
  }
  held_.clear();
  passing_ = false;
}

}  // namespace mm::relay
