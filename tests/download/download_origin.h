#pragma once
// The origin the download tests fetch from: the relay tests' file origin (ranges answered),
// wrapped so that a test can make it slow (a speed cap per answer and a wait before each), make
// it forget ranges, and make chosen requests fail (a status, a connection cut in the middle of
// the body, a body that stops), and the HLS programmes of each kind put on it from the relay's
// fixtures.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "relay/hls_fixtures.h"

namespace mm::test {

struct Fault {
  int status = 0;      // answered instead of the file
  bool cut = false;    // half the body, then the connection closes
  bool stall = false;  // half the body, then nothing
};

class DownloadOrigin {
 public:
  DownloadOrigin();
  void Put(const std::string& path, std::string bytes, std::string type = "application/octet-stream") {
    origin_.Put(path, std::move(bytes), std::move(type));
  }
  // The next GETs of `path` meet these faults, one each, in order.
  void FailNext(const std::string& path, std::vector<Fault> faults);
  // Every GET of `path` fails so.
  void FailAlways(const std::string& path, Fault fault);
  void SetRanges(bool answered);
  void SetPace(std::size_t bytesPerSecond, int latencyMs);
  std::string Url(const std::string& path) const { return origin_.Url(path); }
  int Gets(const std::string& path) const { return origin_.Gets(path); }
  int Connections() const { return origin_.server.ConnectionCount(); }
  std::vector<RecordedRequest> Requests() const { return origin_.server.Requests(); }

 private:
  CannedResponse Answer(const RecordedRequest& request);

  Origin origin_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Fault>> next_;
  std::map<std::string, Fault> always_;
  bool ranges_ = true;
  std::size_t bytesPerSecond_ = 0;
  int latencyMs_ = 0;
};

// An HLS programme put on the origin, and what its download must hold.
struct HlsProgramme {
  std::string url;       // the address to download
  std::string expected;  // the output's bytes: decrypted, image headers cut, sections in front
  double seconds = 0;    // the playlist's duration
};

enum class HlsKind { Plain, MasterAes, ImageHeaders, Fmp4, ByteRange };

// Puts the programme of `kind` under `prefix` ("/a/") on the origin.
HlsProgramme PutProgramme(DownloadOrigin& origin, HlsKind kind, const std::string& prefix);

}  // namespace mm::test
