#include "relay/hls_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temporary_directory.h"

namespace mm::test {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  if (status != 0) std::fprintf(stderr, "fixture command failed (%d): %s\n", status, command.c_str());
  return status == 0;
}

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
  std::istringstream lines(ReadAll(dir / playlist));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("#EXTINF:", 0) == 0 && durations) durations->push_back(std::atof(line.c_str() + 8));
    if (!line.empty() && line[0] != '#') segments.push_back(ReadAll(dir / line));
  }
  return !segments.empty();
}

HlsFixtures Make() {
  HlsFixtures f;
  TemporaryDirectory temp;
  const std::filesystem::path& dir = temp.Path();
  std::string in = "cd '" + dir.string() + "' && ";
  const std::string source = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 6 -c:v libx264 "
                             "-preset ultrafast -g 25 -pix_fmt yuv420p ";
  const std::string hls = "-f hls -hls_time 1 -hls_playlist_type vod ";
  if (!Run(in + source + "-b:v 600k " + hls + "-hls_segment_filename 'high%d.ts' high.m3u8") ||
      !Run(in + "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 6 -c:v libx264 -preset "
                "ultrafast -g 25 -b:v 100k " + hls + "-hls_segment_filename 'low%d.ts' low.m3u8") ||
      !Run(in + source + "-hls_segment_type fmp4 " + hls +
           "-hls_fmp4_init_filename init.mp4 -hls_segment_filename 'frag%d.m4s' frag.m3u8") ||
      !Run(in + "ffmpeg -nostdin -v error -f lavfi -i color=red:s=8x8 -frames:v 1 picture.png") ||
      !Run(in + "openssl rand -hex -out key.hex 16")) {
    f.error = "ffmpeg or openssl failed (scripts/install-deps.sh installs them)";
    return f;
  }
  ReadSegments(dir, "high.m3u8", f.high, &f.durations);
  ReadSegments(dir, "low.m3u8", f.low, nullptr);
  ReadSegments(dir, "frag.m3u8", f.fragments, nullptr);
  f.init = ReadAll(dir / "init.mp4");
  f.png = ReadAll(dir / "picture.png");
  std::string keyHex = ReadAll(dir / "key.hex").substr(0, 32);
  for (std::size_t i = 0; i + 1 < keyHex.size(); i += 2) {
    f.key += static_cast<char>(std::strtol(keyHex.substr(i, 2).c_str(), nullptr, 16));
  }
  // Encrypted by openssl, not by the code under test: IV = the media sequence number.
  for (std::size_t i = 0; i < f.high.size(); ++i) {
    char iv[33];
    std::snprintf(iv, sizeof iv, "%032zx", i);
    std::string name = "high" + std::to_string(i) + ".ts";
    if (!Run(in + "openssl enc -aes-128-cbc -K " + keyHex + " -iv " + iv + " -in " + name + " -out " + name + ".enc")) {
      f.error = "openssl enc failed: " + name;
      return f;
    }
    f.encrypted.push_back(ReadAll(dir / (name + ".enc")));
  }
  f.ok = f.high.size() >= 4 && f.low.size() == f.high.size() && !f.fragments.empty() && !f.init.empty() &&
         f.png.size() > 8 && f.key.size() == 16 && Hex(f.key) == keyHex;
  if (!f.ok) f.error = "ffmpeg wrote unexpected fixtures";
  return f;
}

}  // namespace

std::string HlsFixtures::Joined(const std::vector<std::string>& pieces) const {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

const HlsFixtures& Fixtures() {
  static const HlsFixtures fixtures = Make();
  return fixtures;
}

std::string SyntheticSegment(int packets, int seed) {
  std::string packet(188, static_cast<char>('A' + seed % 26));
  packet[0] = '\x47';
  std::string segment;
  segment.reserve(static_cast<std::size_t>(packets) * 188);
  for (int i = 0; i < packets; ++i) segment += packet;
  return segment;
}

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

Origin::Origin() {
  server.SetFallback([this](const RecordedRequest& request) { return Answer(request); });
}

void Origin::Put(const std::string& path, std::string bytes, std::string contentType) {
  std::lock_guard lock(mutex_);
  files_[path] = File{std::make_shared<const std::string>(std::move(bytes)), std::move(contentType)};
}

int Origin::Gets(const std::string& path) const {
  int count = 0;
  for (const RecordedRequest& request : server.Requests()) {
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
    file = it->second;
  }
  const std::string& bytes = *file.bytes;
  CannedResponse response;
  response.headers = {{"Content-Type", file.type}, {"Accept-Ranges", "bytes"}};
  std::string range = request.Header("Range");
  unsigned long long first = 0, last = 0;
  if (range.rfind("bytes=", 0) == 0 && std::sscanf(range.c_str() + 6, "%llu-%llu", &first, &last) >= 1) {
    if (range.back() == '-') last = bytes.size() - 1;
    if (first >= bytes.size() || last < first) {
      return CannedResponse{416, "Range Not Satisfiable", {{"Content-Range", "bytes */" + std::to_string(bytes.size())}}, ""};
    }
    last = std::min<unsigned long long>(last, bytes.size() - 1);
    response.status = 206;
    response.reason = "Partial Content";
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                       std::to_string(bytes.size()));
    response.body = bytes.substr(first, last - first + 1);
  } else {
    response.body = bytes;
  }
  return response;
}

}  // namespace mm::test
