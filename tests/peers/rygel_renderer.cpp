#include "peers/rygel_renderer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace mm::test {

namespace {

constexpr const char* kRygel = "/usr/bin/rygel";
constexpr const char* kDbusRunSession = "/usr/bin/dbus-run-session";

// Every media-server plugin off: only the renderer, only on the loopback.
std::string Configuration(const std::string& friendlyName) {
  std::string conf =
      "[general]\ninterface=lo\nipv6=false\nupnp-enabled=true\nenable-transcoding=false\n"
      "log-level=*:3\n";
  for (const char* plugin : {"MediaExport", "Tracker", "Tracker3", "LMS", "GstLaunch", "External", "MPRIS", "Ruih"}) {
    conf += std::string("[") + plugin + "]\nenabled=false\n";
  }
  conf += "[Playbin]\nenabled=true\ntitle=" + friendlyName + "\naudio-sink=fakesink\nvideo-sink=fakesink\n";
  return conf;
}

}  // namespace

bool RygelRenderer::Installed() {
  return access(kRygel, X_OK) == 0 && access(kDbusRunSession, X_OK) == 0;
}

RygelRenderer::RygelRenderer(const std::string& friendlyName) {
  const std::filesystem::path home = folder_.Path();
  std::filesystem::create_directories(home / "config");
  std::ofstream(home / "config" / "rygel.conf") << Configuration(friendlyName);
  const std::string log = (home / "rygel.log").string();
  const std::string config = "XDG_CONFIG_HOME=" + (home / "config").string();
  const std::string cache = "XDG_CACHE_HOME=" + (home / "cache").string();
  const std::string data = "XDG_DATA_HOME=" + (home / "data").string();
  const std::string homeVar = "HOME=" + home.string();

  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    const char* env[] = {config.c_str(), cache.c_str(), data.c_str(), homeVar.c_str(),
                         "PATH=/usr/bin:/bin", "LANG=C.UTF-8", nullptr};
    const char* argv[] = {kDbusRunSession, "--", kRygel, nullptr};
    execve(kDbusRunSession, const_cast<char* const*>(argv), const_cast<char* const*>(env));
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);
}

RygelRenderer::~RygelRenderer() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      kill(-pid_, SIGKILL);  // what is left of the group (the session bus)
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string RygelRenderer::Log() const {
  std::ifstream in(folder_.Path() / "rygel.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace mm::test
