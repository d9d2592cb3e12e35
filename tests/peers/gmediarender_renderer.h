#pragma once
// gmediarender (libupnp), a small renderer common on set-top boxes and single-board players,
// started for one test on one adapter of a namespace with real adapters (libupnp refuses the
// loopback). It offers AVTransport:1, has a URLBase and declares no DLNA document version, and
// plays what it is told into fake sinks that keep real time.

#include <memory>
#include <string>
#include <vector>

#include "peers/peer_process.h"
#include "support/temporary_directory.h"

namespace mm::test {

class GmediarenderRenderer {
 public:
  static bool Installed();

  // Starts gmediarender on adapter `interfaceName` as `friendlyName` (UTF-8) with `uuid`. Its
  // sinks, when not given, are fake ones that keep real time (it then takes any address and
  // says PLAYING, decoding or not).
  GmediarenderRenderer(const std::string& interfaceName, const std::string& friendlyName, const std::string& uuid,
                       std::vector<std::string> sinkOptions = {});
  // Sinks that really decode and show video: an X window on $DISPLAY (an Xvfb in the tests),
  // audio into a fake sink (test media has no sound).
  static std::vector<std::string> WindowSinks();

  bool Started() const { return process_ && process_->Started(); }
  std::string Log() const { return process_ ? process_->Log() : std::string(); }

 private:
  TemporaryDirectory folder_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace mm::test
