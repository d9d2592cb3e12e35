#pragma once
// Rygel with its playbin renderer, started for one test inside the private namespace: a real
// DLNA renderer that nobody here wrote. It announces itself on one adapter (lo unless told),
// answers M-SEARCH on the SSDP port and plays what it is told into the sinks it is given. It
// reads its configuration only from $XDG_CONFIG_HOME/rygel.conf, so it gets a folder of its own.

#include <memory>
#include <string>

#include "peers/peer_process.h"
#include "support/temporary_directory.h"

namespace mm::test {

struct RygelSetup {
  std::string interfaceName = "lo";
  // fakesink decodes as fast as it can: a stream "ends" at once. ximagesink (a window on
  // $DISPLAY, an Xvfb in the tests) shows frames in real time, so the position advances as on
  // a TV.
  std::string videoSink = "fakesink";
};

class RygelRenderer {
 public:
  static bool Installed();

  // Starts `dbus-run-session -- rygel` with a renderer called `friendlyName` (UTF-8).
  explicit RygelRenderer(const std::string& friendlyName, const RygelSetup& setup = {});
  RygelRenderer(const RygelRenderer&) = delete;
  RygelRenderer& operator=(const RygelRenderer&) = delete;

  bool Started() const { return process_ && process_->Started(); }
  // What Rygel wrote to its standard output and error so far.
  std::string Log() const { return process_ ? process_->Log() : std::string(); }

 private:
  TemporaryDirectory folder_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace mm::test
