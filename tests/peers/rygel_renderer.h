#pragma once
// Rygel with its playbin renderer, started for one test inside the private namespace: a real
// DLNA renderer that nobody here wrote. It announces itself on lo, answers M-SEARCH on the SSDP
// port and plays what it is told into fake sinks. It reads its configuration only from
// $XDG_CONFIG_HOME/rygel.conf, so it gets a folder of its own.

#include <string>
#include <sys/types.h>

#include "support/temporary_directory.h"

namespace mm::test {

class RygelRenderer {
 public:
  static bool Installed();

  // Starts `dbus-run-session -- rygel` with a renderer called `friendlyName` (UTF-8).
  explicit RygelRenderer(const std::string& friendlyName);
  // Stops the whole process group.
  ~RygelRenderer();
  RygelRenderer(const RygelRenderer&) = delete;
  RygelRenderer& operator=(const RygelRenderer&) = delete;

  bool Started() const { return pid_ > 0; }
  // What Rygel wrote to its standard output and error so far.
  std::string Log() const;

 private:
  TemporaryDirectory folder_;
  pid_t pid_ = -1;
};

}  // namespace mm::test
