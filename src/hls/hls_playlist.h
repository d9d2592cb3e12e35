#pragma once
// Reading HLS playlists (RFC 8216): a master playlist names variants of one programme, a media
// playlist names the segments of one of them. Only what the relay and the downloads need is
// kept: the variants' bandwidths, and per segment its address, duration, byte range, key,
// initialisation section and whether a discontinuity comes before it. Addresses must resolve against the playlist's
// own address to web addresses: a playlist comes from catalogue data and must not make the
// program read local files or other schemes.
//
// What a playlist holds stays in proportion to its text: addresses are kept as written and
// resolved when used (a short relative name behind a long playlist address would otherwise
// take the length of that address again for every line), identical keys and maps are kept
// once, and every kind of entry is counted against the limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mm::hls {

// Bounds on what a playlist may ask of the program: segments, and each of keys, maps and variants.
struct PlaylistLimits {
  std::size_t maxSegments = 100000;
};

enum class KeyMethod { None, Aes128, Other };

struct SegmentKey {
  KeyMethod method = KeyMethod::None;
  std::string methodName;                      // as written, for SAMPLE-AES and the rest
  std::string uri;                             // as written; MediaPlaylist::Address resolves it
  std::optional<std::array<unsigned char, 16>> iv;
};

struct ByteRange {
  std::uint64_t length = 0;
  std::uint64_t offset = 0;
};

// An EXT-X-MAP: the initialisation section of fragmented MP4 segments.
struct InitSection {
  std::string uri;  // as written
  std::optional<ByteRange> range;
  int key = -1;  // the key in force where the map was declared (index into MediaPlaylist::keys)
};

struct Segment {
  std::string uri;  // as written
  double duration = 0;
  std::int64_t sequence = 0;  // media sequence number
  std::optional<ByteRange> range;
  bool discontinuity = false;
  int key = -1;  // index into MediaPlaylist::keys; -1: not encrypted
  int map = -1;  // index into MediaPlaylist::maps; -1: transport stream segments
};

struct MediaPlaylist {
  std::string url;  // where the playlist came from (after redirects): the base of its addresses
  double targetDuration = 0;
  std::int64_t mediaSequence = 0;
  bool endList = false;  // VOD or a finished live stream; otherwise reloaded while it plays
  std::vector<SegmentKey> keys;
  std::vector<InitSection> maps;
  std::vector<Segment> segments;

  bool FragmentedMp4() const { return !maps.empty(); }
  // An address of the playlist (a segment's, key's or map's uri) resolved against its own.
  std::string Address(std::string_view reference) const;
  double Duration() const;
  // The segment that holds `seconds` from the start (the last one past the end); 0 when empty.
  std::size_t SegmentAt(double seconds) const;
  // Where segment `index` starts on the playlist's timeline, in seconds.
  double StartOf(std::size_t index) const;
};

struct Variant {
  std::uint64_t bandwidth = 0;
  std::string uri;  // as written; ParsedPlaylist::media.Address resolves it
};

enum class PlaylistError {
  None,
  NotAPlaylist,     // no #EXTM3U first line
  TooManySegments,  // beyond PlaylistLimits::maxSegments
  TooLarge,         // more keys, maps or variants than that
  NotWebAddress,    // an address that is not http(s)
  Malformed,        // a master without variants, a byte range without a start, ...
};

struct ParsedPlaylist {
  PlaylistError error = PlaylistError::None;
  bool master = false;
  std::vector<Variant> variants;  // master playlists
  MediaPlaylist media;            // media playlists; its url for masters too
};

// Parses playlist text fetched from `url` (used to resolve relative addresses).
ParsedPlaylist ParsePlaylist(std::string_view text, std::string_view url,
                             const PlaylistLimits& limits = {});

// The variant with the highest BANDWIDTH (the first of equals); null when there is none.
const Variant* HighestVariant(const std::vector<Variant>& variants);

}  // namespace mm::hls
