/*
 * Builds the HLS test media by running the fixture script into a temporary folder, or by loading
 * the folder named in MUMIAN_RELAY_FIXTURES, then reads the playlists, segments, init section,
 * picture and key back into an HlsFixtures and sets ok only when every piece is present. Fixtures
 * keeps the result in a function-local static, so the script runs at most once per process and
 * every test shares the same bytes. Origin serves byte strings stored by path through its
 * RecordingServer, answering single byte ranges with 206, and Gets counts GETs from that server's
 * request log.
 */
#include "relay/hls_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/temporary_directory.h"

namespace mm::test {

namespace {

// A file that cannot be opened yields an empty string, which the ok checks in Load then reject.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each byte becomes two lowercase digits, high nibble first: 0x3A gives "3a".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  return hex;
}

// The segments ffmpeg wrote for `playlist`, in playlist order, and their durations.
bool ReadSegments(const std::filesystem::path& dir, const std::string& playlist, std::vector<std::string>& segments,
                  std::vector<double>* durations) {
  // An #EXTINF line gives a duration read from character 8, where atof stops at the comma, so
  // "#EXTINF:2.5," gives 2.5. Every other non-empty line that does not start with # is a segment
  // name, read relative to dir.
  std::istringstream lines(ReadAll(dir / playlist));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("#EXTINF:", 0) == 0 && durations) durations->push_back(std::atof(line.c_str() + 8));
    if (!line.empty() && line[0] != '#') segments.push_back(ReadAll(dir / line));
  }
  // Load ignores this result and relies on the size checks in ok instead.
  return !segments.empty();
}

// Reads what scripts/relay-fixtures.sh wrote into `dir`.
HlsFixtures Load(const std::filesystem::path& dir) {
  HlsFixtures f;
  ReadSegments(dir, "high.m3u8", f.high, &f.durations);
  ReadSegments(dir, "low.m3u8", f.low, nullptr);
  ReadSegments(dir, "frag.m3u8", f.fragments, nullptr);
  f.init = ReadAll(dir / "init.mp4");
  f.png = ReadAll(dir / "picture.png");
  // The first 32 hex characters hold the 16 key bytes; anything after them, such as a trailing
  // newline, is dropped.
  std::string keyHex = ReadAll(dir / "key.hex").substr(0, 32);
  // Consumes the hex two characters at a time, and the i + 1 bound skips a final odd character.
  for (std::size_t i = 0; i + 1 < keyHex.size(); i += 2) {
    f.key += static_cast<char>(std::strtol(keyHex.substr(i, 2).c_str(), nullptr, 16));
  }
  // Encrypted segments are named by index, high0.ts.enc and upward, with one per high segment.
  for (std::size_t i = 0; i < f.high.size(); ++i) f.encrypted.push_back(ReadAll(dir / ("high" + std::to_string(i) + ".ts.enc")));
  // The high-segment count is checked first, so encrypted.back() is reached only when at least
  // four entries exist. Hex(f.key) == keyHex requires the key file's text to round-trip exactly
  // through the lowercase encoding.
  f.ok = f.high.size() >= 4 && f.low.size() == f.high.size() && !f.fragments.empty() && !f.init.empty() &&
         f.png.size() > 8 && f.key.size() == 16 && Hex(f.key) == keyHex && !f.encrypted.back().empty();
  if (!f.ok) f.error = "the fixtures in " + dir.string() + " are incomplete";
  return f;
}

// Made now by ffmpeg and openssl; a Windows run under Wine is given a folder made on the Linux
// side instead (MUMIAN_RELAY_FIXTURES), since neither program runs there.
HlsFixtures Make() {
  // A non-empty variable skips the script and the temporary folder entirely.
  if (const char* given = std::getenv("MUMIAN_RELAY_FIXTURES"); given && *given) return Load(given);
  TemporaryDirectory temp;
  // The script path is spliced in at compile time by literal concatenation, and all of its output
  // is discarded.
  std::string command = "bash '" MUMIAN_RELAY_FIXTURE_SCRIPT "' '" + temp.Path().string() + "' >/dev/null 2>&1";
  // A non-zero exit returns fixtures with ok still false and an error naming the script.
  if (std::system(command.c_str()) != 0) {
    HlsFixtures failed;
    failed.error = "scripts/relay-fixtures.sh failed (scripts/install-deps.sh installs ffmpeg and openssl)";
    return failed;
  }
  // Load copies every file into memory before temp goes out of scope.
  return Load(temp.Path());
}

}  // namespace

// Concatenates pieces in order, for example all segments of a variant into one continuous stream.
std::string HlsFixtures::Joined(const std::vector<std::string>& pieces) const {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

const HlsFixtures& Fixtures() {
  // Initialised once, and C++ makes that first call thread-safe.
  static const HlsFixtures fixtures = Make();
  return fixtures;
}

// Each packet is the sync byte 0x47 followed by 187 copies of one letter, 'A' + seed % 26, so seed
// 3 fills with 'D', and 5000 packets come to 940,000 bytes.
std::string SyntheticSegment(int packets, int seed) {
  std::string packet(188, static_cast<char>('A' + seed % 26));
  packet[0] = '\x47';
  std::string segment;
  segment.reserve(static_cast<std::size_t>(packets) * 188);
  for (int i = 0; i < packets; ++i) segment += packet;
  return segment;
}

// extraHead is inserted raw after the media-sequence line, so it must end with its own newline. A
// name without a matching duration gets 1.0, which std::to_string writes as 1.000000.
std::string MediaPlaylistText(const std::vector<std::string>& names, const std::vector<double>& durations,
                              const std::string& extraHead, bool endList, std::int64_t firstSequence) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                     std::to_string(firstSequence) + "\n" + extraHead;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += "#EXTINF:" + std::to_string(i < durations.size() ? durations[i] : 1.0) + ",\n" + names[i] + "\n";
  }
  if (endList) text += "#EXT-X-ENDLIST\n";
  return text;
}

Origin::Origin(std::string address) : server(std::move(address)) {
  // Answer is registered with a lambda that captures this, so the server holds a pointer back into
  // the Origin that owns it.
  server.SetFallback([this](const RecordedRequest& request) { return Answer(request); });
}

void Origin::Put(const std::string& path, std::string bytes, std::string contentType) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier file at the same path. Bytes are kept behind a shared_ptr so that a
  // request already being answered keeps its old copy.
  files_[path] = File{std::make_shared<const std::string>(std::move(bytes)), std::move(contentType)};
}

int Origin::Gets(const std::string& path) const {
  int count = 0;
  for (const RecordedRequest& request : server.Requests()) {
    // The query string is cut off before comparing, so /a.ts?x=1 counts for /a.ts, and HEAD
    // requests are not counted.
    if (request.method == "GET" && request.target.substr(0, request.target.find('?')) == path) ++count;
  }
  return count;
}

CannedResponse Origin::Answer(const RecordedRequest& request) {
  File file;
  {
    std::lock_guard lock(mutex_);
    auto it = files_.find(request.target.substr(0, request.target.find('?')));
    if (it == files_.end()) return CannedResponse{404, "Not Found", {}, ""};
    // Copying the File under the lock keeps the bytes alive through the shared_ptr after the lock
    // is released.
    file = it->second;
  }
  const std::string& bytes = *file.bytes;
  CannedResponse response;
  response.headers = {{"Content-Type", file.type}, {"Accept-Ranges", "bytes"}};
  std::string range = request.Header("Range");
  unsigned long long first = 0, last = 0;
  // A scan count of 1 means an open range such as bytes=100-, while a suffix form such as
  // bytes=-500 does not scan and falls through to the whole file.
  if (range.rfind("bytes=", 0) == 0 && std::sscanf(range.c_str() + 6, "%llu-%llu", &first, &last) >= 1) {
    // An open range runs to the last byte.
    if (range.back() == '-') last = bytes.size() - 1;
    // A start past the end or an end before the start gets 416 with the total size; an empty file
    // also lands here, since any start is past its end.
    if (first >= bytes.size() || last < first) {
      return CannedResponse{416, "Range Not Satisfiable", {{"Content-Range", "bytes */" + std::to_string(bytes.size())}}, ""};
    }
    // An end beyond the file is clamped: in a 5000-byte file, bytes=4990-9999 becomes 4990-4999,
    // which is 10 bytes.
    last = std::min<unsigned long long>(last, bytes.size() - 1);
    response.status = 206;
    response.reason = "Partial Content";
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                       std::to_string(bytes.size()));
    response.body = bytes.substr(first, last - first + 1);
  } else {
    // With no Range, or one that did not parse, the whole file is sent under the response's
    // default status.
    response.body = bytes;
  }
  return response;
}

}  // namespace mm::test
