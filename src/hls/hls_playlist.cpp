/*
 * Parses playlist text line by line into a ParsedPlaylist. ParsePlaylist checks the #EXTM3U first
 * line, then hands each line to a Reader. Tags such as duration, discontinuity and byte range
 * collect in a pending segment until a URI line takes them; after EXT-X-STREAM-INF, the next URI
 * line becomes a variant instead. Keys and maps are stored once per text signature, and segments
 * refer to them by index. The key and map in force stay in force for every later segment. The
 * first failing line stops parsing and leaves its error in the result.
 */
#include "hls/hls_playlist.h"

#include <charconv>
#include <unordered_map>

#include "http/curl_transfer.h"
#include "util/text.h"
#include "util/url.h"

namespace mm::hls {

namespace {

// Removes trailing CR, spaces and tabs, so CRLF playlists read like LF ones, and also leading
// spaces and tabs.
std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Accepts only a whole number: from_chars stops at the first non-digit, so "12a" fails because end
// falls short of the text's end, and an empty text fails too.
bool ReadUnsigned(std::string_view text, std::uint64_t& value) {
  text = TrimLine(text);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// A decimal-floating-point value; from_chars does not follow the process locale, which a
// desktop program sets to the user's (a decimal comma would misread every duration).
bool ReadDecimal(std::string_view text, double& value) {
  text = TrimLine(text);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Unlike ReadUnsigned, trailing text is allowed: "9.5 x" reads 9.5, as long as at least one
  // character was read.
  return ec == std::errc() && end != text.data();
}

// One ATTRIBUTE=value pair of an attribute list; quoted values may hold commas.
struct Attribute {
  std::string_view name, value;
};

// Splits at '=' and then at the next comma; a quoted value runs to its closing quote, so
// URI="a,b",IV=0x1 gives URI a,b and IV 0x1. An unclosed quote takes the rest of the list, and
// trailing text without '=' is dropped.
std::vector<Attribute> ReadAttributes(std::string_view list) {
  std::vector<Attribute> attributes;
  std::size_t i = 0;
  while (i < list.size()) {
    std::size_t equals = list.find('=', i);
    if (equals == std::string_view::npos) break;
    Attribute attribute{TrimLine(list.substr(i, equals - i)), {}};
    std::size_t start = equals + 1, end;
    if (start < list.size() && list[start] == '"') {
      std::size_t close = list.find('"', start + 1);
      if (close == std::string_view::npos) close = list.size();
      attribute.value = list.substr(start + 1, close - start - 1);
      // After a quoted value, characters between the closing quote and the next comma are ignored.
      end = list.find(',', close);
    } else {
      end = list.find(',', start);
      attribute.value = TrimLine(list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
    attributes.push_back(attribute);
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return attributes;
}

// Returns the first attribute of that name, or an empty view when it is absent, which callers
// treat like an empty value.
std::string_view Find(const std::vector<Attribute>& attributes, std::string_view name) {
  for (const Attribute& attribute : attributes) {
    if (attribute.name == name) return attribute.value;
  }
  return {};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" and up to 32 hex digits, right-aligned in 16 bytes as the number they write.
std::optional<std::array<unsigned char, 16>> ReadIv(std::string_view text) {
  // Requires at least one digit after the prefix.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  text.remove_prefix(2);
  if (text.size() > 32) return std::nullopt;
  std::array<unsigned char, 16> iv{};
  std::size_t nibble = 0;
  // Reads digits from the last one backwards, filling bytes from index 15 down, low nibble first:
  // "0x1A2" puts 0xA2 in byte 15 and 0x01 in byte 14, with the other bytes left zero.
  for (std::size_t i = text.size(); i-- > 0; ++nibble) {
    int digit = HexDigit(text[i]);
    if (digit < 0) return std::nullopt;
    iv[15 - nibble / 2] |= static_cast<unsigned char>(nibble % 2 ? digit << 4 : digit);
  }
  return iv;
}

// "n[@o]"; without o the range follows `previousEnd`.
std::optional<ByteRange> ReadByteRange(std::string_view text, std::optional<std::uint64_t> previousEnd) {
  ByteRange range;
  std::size_t at = text.find('@');
  if (!ReadUnsigned(text.substr(0, at), range.length)) return std::nullopt;
  if (at != std::string_view::npos) {
    if (!ReadUnsigned(text.substr(at + 1), range.offset)) return std::nullopt;
  } else {
    // Example: "100" after a segment with "200@50" gives 100 bytes from offset 250; with no
    // previous range it starts at 0.
    range.offset = previousEnd.value_or(0);
  }
  return range;
}

// The parser's state between lines.
class Reader {
 public:
  // The url is set first so that CheckAddress can resolve relative addresses against it.
  Reader(std::string_view url, const PlaylistLimits& limits) : limits_(limits) { result_.media.url = std::string(url); }

  bool Line(std::string_view line);
  ParsedPlaylist Finish();

 private:
  // Returning false stops ParsePlaylist's loop; the recorded error stays for Finish.
  bool Fail(PlaylistError error) {
    result_.error = error;
    return false;
  }
  // Whether `reference` leads to a web address; it is kept as written.
  bool CheckAddress(std::string_view reference) {
    // Resolves only to check the address; the caller stores the reference unresolved.
    return IsWebUrl(result_.media.Address(reference)) || Fail(PlaylistError::NotWebAddress);
  }
  bool Tag(std::string_view line);
  bool Key(std::string_view attributes);
  bool Map(std::string_view attributes);
  bool Uri(std::string_view line);
  // The index of an entry equal to `signature` seen before, or of a new one that `add` makes.
  template <class Add>
  bool Kept(std::unordered_map<std::string, int>& seen, std::string signature, std::size_t count, int& index, Add add);

  PlaylistLimits limits_;
  ParsedPlaylist result_;
  // Set by EXT-X-STREAM-INF until the next URI line turns it into a variant.
  bool pendingVariant_ = false;
  std::uint64_t pendingBandwidth_ = 0;
  // Collects tag values for the next segment only; Uri moves it out and resets it.
  Segment pending_;
  // End of the previous segment's byte range, so that an EXT-X-BYTERANGE without an offset
  // continues it.
  std::optional<std::uint64_t> lastRangeEnd_;
  // Indices into keys and maps in force for the segments that follow; -1 means none.
  int key_ = -1, map_ = -1;
  std::unordered_map<std::string, int> keysSeen_, mapsSeen_;
};

template <class Add>
bool Reader::Kept(std::unordered_map<std::string, int>& seen, std::string signature, std::size_t count, int& index,
                  Add add) {
  // A repeated signature reuses its index and is not counted again, so a KEY tag repeated before
  // every segment stores one key.
  if (auto known = seen.find(signature); known != seen.end()) {
    index = known->second;
    return true;
  }
  // count is the vector's size before adding, so the new entry's index is count; keys and maps are
  // each bounded by the segment limit.
  if (count >= limits_.maxSegments) return Fail(PlaylistError::TooLarge);
  // When add fails, for example on a bad address or IV, `seen` stays unchanged and the error is
  // already recorded.
  if (!add()) return false;
  index = static_cast<int>(count);
  seen.emplace(std::move(signature), index);
  return true;
}

bool Reader::Key(std::string_view value) {
  auto attributes = ReadAttributes(value);
  std::string_view method = Find(attributes, "METHOD");
  // METHOD=NONE stores nothing and ends encryption for the segments that follow.
  if (method == "NONE") {
    key_ = -1;
    return true;
  }
  std::string_view uri = Find(attributes, "URI"), iv = Find(attributes, "IV");
  // Keeps the attributes as written, so the same key URI with a different IV is a separate entry.
  std::string signature = std::string(method) + '\n' + std::string(uri) + '\n' + std::string(iv);
  std::vector<SegmentKey>& keys = result_.media.keys;
  return Kept(keysSeen_, std::move(signature), keys.size(), key_, [&] {
    SegmentKey key;
    key.methodName = std::string(method);
    key.method = key.methodName == "AES-128" ? KeyMethod::Aes128 : KeyMethod::Other;
    // Only AES-128 keys need and keep a URI; other methods are kept by name so a later stage can
    // refuse them.
    if (key.method == KeyMethod::Aes128) {
      if (uri.empty()) return Fail(PlaylistError::Malformed);
      if (!CheckAddress(uri)) return false;
      key.uri = std::string(uri);
    }
    if (!iv.empty()) {
      key.iv = ReadIv(iv);
      if (!key.iv) return Fail(PlaylistError::Malformed);
    }
    keys.push_back(std::move(key));
    return true;
  });
}

bool Reader::Map(std::string_view value) {
  auto attributes = ReadAttributes(value);
  // A map without its address names nothing to fetch (URI is required).
  std::string_view uri = Find(attributes, "URI"), range = Find(attributes, "BYTERANGE");
  if (uri.empty()) return Fail(PlaylistError::Malformed);
  // The signature includes the key in force, because a map records it; the same map under another
  // key becomes a new entry.
  std::string signature = std::string(uri) + '\n' + std::string(range) + '\n' + std::to_string(key_);
  std::vector<InitSection>& maps = result_.media.maps;
  return Kept(mapsSeen_, std::move(signature), maps.size(), map_, [&] {
    InitSection map;
    if (!CheckAddress(uri)) return false;
    map.uri = std::string(uri);
    if (!range.empty()) {
      // A map's range without an offset starts at 0, not after a segment's range.
      map.range = ReadByteRange(range, std::nullopt);
      if (!map.range) return Fail(PlaylistError::Malformed);
    }
    map.key = key_;
    maps.push_back(std::move(map));
    return true;
  });
}

bool Reader::Tag(std::string_view line) {
  MediaPlaylist& media = result_.media;
  std::size_t colon = line.find(':');
  std::string_view name = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (name == "#EXT-X-STREAM-INF") {
    result_.master = true;
    pendingVariant_ = true;
    pendingBandwidth_ = 0;
    // The result is not checked, so a missing BANDWIDTH leaves 0 and never fails the tag.
    ReadUnsigned(Find(ReadAttributes(value), "BANDWIDTH"), pendingBandwidth_);
  } else if (name == "#EXTINF") {
    // The duration is the text before the comma; the title after it is ignored.
    ReadDecimal(value.substr(0, value.find(',')), pending_.duration);
  } else if (name == "#EXT-X-TARGETDURATION") {
    ReadDecimal(value, media.targetDuration);
  } else if (name == "#EXT-X-MEDIA-SEQUENCE") {
    std::uint64_t sequence = 0;
    if (ReadUnsigned(value, sequence) && sequence <= INT64_MAX / 2) media.mediaSequence = static_cast<std::int64_t>(sequence);
  } else if (name == "#EXT-X-ENDLIST") {
    media.endList = true;
  } else if (name == "#EXT-X-DISCONTINUITY") {
    pending_.discontinuity = true;
  } else if (name == "#EXT-X-BYTERANGE") {
    // A malformed byte range fails the whole playlist; other unreadable tag values are ignored.
    pending_.range = ReadByteRange(value, lastRangeEnd_);
    if (!pending_.range) return Fail(PlaylistError::Malformed);
  } else if (name == "#EXT-X-KEY") {
    return Key(value);
  } else if (name == "#EXT-X-MAP") {
    return Map(value);
  }
  return true;
}

bool Reader::Uri(std::string_view line) {
  if (pendingVariant_) {
    // Variants count against the same limit, but are reported as TooLarge rather than
    // TooManySegments.
    if (result_.variants.size() >= limits_.maxSegments) return Fail(PlaylistError::TooLarge);
    if (!CheckAddress(line)) return false;
    result_.variants.push_back(Variant{pendingBandwidth_, std::string(line)});
    pendingVariant_ = false;
    return true;
  }
  MediaPlaylist& media = result_.media;
  if (media.segments.size() >= limits_.maxSegments) return Fail(PlaylistError::TooManySegments);
  Segment segment = std::move(pending_);
  pending_ = Segment{};
  if (!CheckAddress(line)) return false;
  segment.uri = std::string(line);
  // Example: with MEDIA-SEQUENCE 100, the third segment gets 102. A MEDIA-SEQUENCE tag after
  // segments affects only the segments that follow it.
  segment.sequence = media.mediaSequence + static_cast<std::int64_t>(media.segments.size());
  segment.key = key_;
  segment.map = map_;
  // A segment without a range resets the chain, so a later range without an offset starts at 0.
  lastRangeEnd_.reset();
  if (segment.range) lastRangeEnd_ = segment.range->offset + segment.range->length;
  media.segments.push_back(std::move(segment));
  return true;
}

bool Reader::Line(std::string_view line) {
  line = TrimLine(line);
  if (line.empty()) return true;
  // Plain comments are skipped, and unknown #EXT tags are accepted without effect.
  if (line.front() == '#') return StartsWith(line, "#EXT") ? Tag(line) : true;
  return Uri(line);
}

ParsedPlaylist Reader::Finish() {
  // For example, a STREAM-INF with no URI line after it makes a master with no variants; callers
  // rely on a valid master having at least one variant.
  if (result_.error == PlaylistError::None && result_.master && result_.variants.empty()) {
    result_.error = PlaylistError::Malformed;
  }
  return std::move(result_);
}

}  // namespace

// Resolving only here, on demand, keeps stored addresses as short as they are written.
std::string MediaPlaylist::Address(std::string_view reference) const { return ResolveUrl(url, reference); }

double MediaPlaylist::Duration() const {
  double total = 0;
  for (const Segment& segment : segments) total += segment.duration;
  return total;
}

// With durations 4, 4, 4: 5 s gives index 1, 8 s gives 2 (8 < 12), and 20 s gives the last, 2.
std::size_t MediaPlaylist::SegmentAt(double seconds) const {
  double start = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    start += segments[i].duration;
    if (seconds < start) return i;
  }
  return segments.empty() ? 0 : segments.size() - 1;
}

double MediaPlaylist::StartOf(std::size_t index) const {
  double start = 0;
  // An index past the end gives the whole Duration().
  for (std::size_t i = 0; i < index && i < segments.size(); ++i) start += segments[i].duration;
  return start;
}

ParsedPlaylist ParsePlaylist(std::string_view text, std::string_view url, const PlaylistLimits& limits) {
  // Skips a UTF-8 byte order mark.
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t firstEnd = text.find('\n');
  if (TrimLine(text.substr(0, firstEnd)) != "#EXTM3U") {
    ParsedPlaylist failed;
    failed.error = PlaylistError::NotAPlaylist;
    failed.media.url = std::string(url);
    return failed;
  }
  Reader reader(url, limits);
  std::size_t start = 0;
  // `<=` makes a last line without '\n' get read; text ending in '\n' yields a final empty line,
  // which Line skips.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!reader.Line(text.substr(start, end - start))) break;
    start = end + 1;
  }
  return reader.Finish();
}

const Variant* HighestVariant(const std::vector<Variant>& variants) {
  const Variant* best = nullptr;
  for (const Variant& variant : variants) {
    // The strict '>' keeps the first of equal bandwidths; an empty list returns null.
    if (!best || variant.bandwidth > best->bandwidth) best = &variant;
  }
  return best;
}

}  // namespace mm::hls
