#include "peers/gmediarender_renderer.h"

#include <unistd.h>

#include <vector>

namespace mm::test {

namespace {
constexpr const char* kGmediarender = "/usr/bin/gmediarender";
}

bool GmediarenderRenderer::Installed() { return access(kGmediarender, X_OK) == 0; }

GmediarenderRenderer::GmediarenderRenderer(const std::string& interfaceName, const std::string& friendlyName,
                                           const std::string& uuid) {
  // It never sets its locale, so a non-ASCII name needs CHARSET; without sync=true a file
  // "plays" in an instant and it reports STOPPED at once.
  process_ = std::make_unique<PeerProcess>(
      std::vector<std::string>{kGmediarender, "-I", interfaceName, "-f", friendlyName, "-u", uuid,
                               "--gstout-videopipe", "fakesink sync=true", "--gstout-audiopipe", "fakesink sync=true"},
      std::vector<std::string>{"CHARSET=UTF-8", "HOME=" + folder_.Path().string(), "PATH=/usr/bin:/bin"},
      (folder_.Path() / "gmediarender.log").string());
}

}  // namespace mm::test
