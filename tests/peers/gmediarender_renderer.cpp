#include "peers/gmediarender_renderer.h"

#include <unistd.h>

#include <vector>

namespace mm::test {

namespace {
constexpr const char* kGmediarender = "/usr/bin/gmediarender";
}

bool GmediarenderRenderer::Installed() { return access(kGmediarender, X_OK) == 0; }

std::vector<std::string> GmediarenderRenderer::WindowSinks() {
  // A fake video sink decodes as fast as it can (a film ends within a second); an X window
  // shows frames in real time, so the position advances as on a TV.
  return {"--gstout-videosink", "ximagesink", "--gstout-audiosink", "fakesink"};
}

GmediarenderRenderer::GmediarenderRenderer(const std::string& interfaceName, const std::string& friendlyName,
                                           const std::string& uuid, std::vector<std::string> sinkOptions) {
  // It never sets its locale, so a non-ASCII name needs CHARSET; without sync=true a file
  // "plays" in an instant and it reports STOPPED at once.
  if (sinkOptions.empty()) {
    sinkOptions = {"--gstout-videopipe", "fakesink sync=true", "--gstout-audiopipe", "fakesink sync=true"};
  }
  std::vector<std::string> arguments{kGmediarender, "-I", interfaceName, "-f", friendlyName, "-u", uuid};
  arguments.insert(arguments.end(), sinkOptions.begin(), sinkOptions.end());
  std::vector<std::string> environment{"CHARSET=UTF-8", "HOME=" + folder_.Path().string(), "PATH=/usr/bin:/bin"};
  AddDisplay(environment);
  process_ = std::make_unique<PeerProcess>(arguments, environment, (folder_.Path() / "gmediarender.log").string());
}

}  // namespace mm::test
