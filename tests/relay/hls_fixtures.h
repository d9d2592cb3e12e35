#pragma once
// HLS fixtures made when the tests run, with ffmpeg (the video, its segments, an fMP4 version,
// a PNG picture) and openssl (the key and the AES-128 encryption), and a local origin that
// serves them. Made once per test process; the media are a few seconds of a test pattern.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/recording_server.h"

namespace mm::test {

struct HlsFixtures {
  bool ok = false;
  std::string error;  // what failed when !ok
  std::vector<std::string> low, high;  // plain transport-stream segments of the two variants
  std::vector<double> durations;       // of the high variant's segments
  std::string key;                     // 16 bytes
  std::vector<std::string> encrypted;  // the high segments, AES-128-CBC with IV = sequence
  std::string png;                     // a small picture, the image header some CDNs add
  std::string init;                    // fMP4 initialisation section
  std::vector<std::string> fragments;  // fMP4 fragments

  std::string Joined(const std::vector<std::string>& pieces) const;
};

// Makes them on first use; later calls return the same.
const HlsFixtures& Fixtures();

// A transport stream of `packets` 188-byte packets (sync byte, then filler that names `seed`),
// for streams larger than the real fixtures.
std::string SyntheticSegment(int packets, int seed);

// A media playlist text over segment names: EXTINF from `durations`, then ENDLIST when asked.
std::string MediaPlaylistText(const std::vector<std::string>& names, const std::vector<double>& durations,
                              const std::string& extraHead, bool endList, std::int64_t firstSequence = 0);

// The origin: files by path, answered with Range support (206), plus any route the test adds.
class Origin {
 public:
  // Listening on `address`, an address of this computer's network namespace.
  explicit Origin(std::string address = "127.0.0.1");
  void Put(const std::string& path, std::string bytes, std::string contentType = "application/octet-stream");
  std::string Url(const std::string& path) const { return server.Url(path); }
  // GET requests that reached `path`.
  int Gets(const std::string& path) const;
  // The answer for a file by its path (the server's own answer, for a server that wraps it).
  CannedResponse Answer(const RecordedRequest& request);
  RecordingServer server;

 private:
  struct File {
    std::shared_ptr<const std::string> bytes;
    std::string type;
  };
  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
};

}  // namespace mm::test
