/*
 * Writes a rygel.conf into a folder the test owns and starts Rygel under dbus-run-session, with
 * the XDG configuration, cache and data folders and HOME all pointing into that folder. The
 * configuration turns off every listed media-server plugin and enables only Playbin, with the
 * given title and video sink, on the one interface.
 */
#include "peers/rygel_renderer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mm::test {

namespace {

constexpr const char* kRygel = "/usr/bin/rygel";
constexpr const char* kDbusRunSession = "/usr/bin/dbus-run-session";

// Every media-server plugin off: only the renderer, only on the one adapter.
std::string Configuration(const std::string& friendlyName, const RygelSetup& setup) {
  // IPv6 is off and transcoding is disabled; log level 3 applies to every domain ("*").
  std::string conf = "[general]\ninterface=" + setup.interfaceName +
                     "\nipv6=false\nupnp-enabled=true\nenable-transcoding=false\nlog-level=*:3\n";
  for (const char* plugin : {"MediaExport", "Tracker", "Tracker3", "LMS", "GstLaunch", "External", "MPRIS", "Ruih"}) {
    conf += std::string("[") + plugin + "]\nenabled=false\n";
  }
  conf += "[Playbin]\nenabled=true\ntitle=" + friendlyName + "\naudio-sink=fakesink\nvideo-sink=" + setup.videoSink + "\n";
  return conf;
}

}  // namespace

bool RygelRenderer::Installed() {
  // Both are required because Rygel is only ever launched through dbus-run-session.
  return access(kRygel, X_OK) == 0 && access(kDbusRunSession, X_OK) == 0;
}

RygelRenderer::RygelRenderer(const std::string& friendlyName, const RygelSetup& setup) {
  const std::filesystem::path home = folder_.Path();
  std::filesystem::create_directories(home / "config");
  // The temporary stream is flushed and closed at the end of this statement, before the process is
  // started.
  std::ofstream(home / "config" / "rygel.conf") << Configuration(friendlyName, setup);
  std::vector<std::string> environment{"XDG_CONFIG_HOME=" + (home / "config").string(),
                                       "XDG_CACHE_HOME=" + (home / "cache").string(),
                                       "XDG_DATA_HOME=" + (home / "data").string(), "HOME=" + home.string(),
                                       "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  AddDisplay(environment);
  // dbus-run-session is argv[0], as the full path PeerProcess needs, and "--" ends its own options
  // before the Rygel path.
  process_ = std::make_unique<PeerProcess>(std::vector<std::string>{kDbusRunSession, "--", kRygel}, environment,
                                           (home / "rygel.log").string());
}

}  // namespace mm::test
