/*
 * Runs a peer program in a process group of its own, with standard output and error sent to a log
 * file, and stops that whole group in the destructor. The constructor forks, and the child execs
 * with exactly the given environment. The destructor signals the negative pid so every group
 * member is reached. Log rereads the file on each call.
 */
#include "peers/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace mm::test {

namespace {

// The pointers point into `texts`, which must outlive them; the trailing null is the terminator
// execve needs.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         std::string logPath)
    : logPath_(std::move(logPath)) {
  std::vector<char*> arguments = Pointers(argv);
  std::vector<char*> variables = Pointers(environment);
  pid_ = fork();
  if (pid_ == 0) {
    // The child and the parent both call setpgid, so the group exists whichever of them runs
    // first.
    setpgid(0, 0);
    int out = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execve(arguments[0], arguments.data(), variables.data());
    // Reached only when execve fails; if the log could not be opened, output stays on the
    // inherited descriptors.
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);
}

PeerProcess::~PeerProcess() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    // Once the leader is reaped, any children it left in the group still get SIGKILL.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      kill(-pid_, SIGKILL);  // what is left of the group (a session bus, a player)
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After 2 s without an exit, the whole group is killed and the leader is reaped blocking.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string PeerProcess::Log() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void AddDisplay(std::vector<std::string>& environment) {
  for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
}

}  // namespace mm::test
