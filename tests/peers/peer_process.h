#pragma once
// A peer program started for one test in a process group of its own, its output in a log
// file, and stopped with the whole group when the test is done.

#include <string>
#include <vector>
#include <sys/types.h>

namespace mm::test {

class PeerProcess {
 public:
  // Starts `argv[0]` (a full path) with exactly `environment`; output goes to `logPath`.
  PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment, std::string logPath);
  // SIGTERM to the group, then SIGKILL to what is left of it.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  std::string Log() const;

 private:
  std::string logPath_;
  pid_t pid_ = -1;
};

// Adds this process's DISPLAY and XAUTHORITY, where set, to a peer's `environment`: a peer
// whose video sink is a window needs the display (an Xvfb in the tests).
void AddDisplay(std::vector<std::string>& environment);

}  // namespace mm::test
