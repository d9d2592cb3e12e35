#pragma once
// Another process of a test's own making (a helper executable beside the test), started at
// once and waited for: how a test shows what two instances of the program do to shared files.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "util/program_directory.h"

namespace mm::test {

class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
#ifdef _WIN32
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const std::string& argument : arguments) line += L" \"" + std::filesystem::path(argument).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
    }
#else
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
#endif
  }
  ~ChildProcess() { Wait(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Its exit code once it has ended; -1 when it never started or died of a signal.
  int Wait() {
#ifdef _WIN32
    if (process_ != nullptr) {
      WaitForSingleObject(process_, INFINITE);
      DWORD code = 0;
      exitCode_ = GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
      CloseHandle(process_);
      process_ = nullptr;
    }
#else
    if (pid_ > 0) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
#endif
    return exitCode_;
  }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
  int exitCode_ = -1;
};

// The helper that changes the program's stores from a process of its own (store_writer.cpp),
// built beside the tests.
inline std::filesystem::path StoreWriter() {
#ifdef _WIN32
  return ProgramDirectory() / "store_writer.exe";
#else
  return ProgramDirectory() / "store_writer";
#endif
}

// Runs the store writer once with each list of arguments, all at once; true when every run
// ended well.
inline bool StoreWritersRaced(const std::vector<std::vector<std::string>>& runs) {
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const auto& arguments : runs) children.push_back(std::make_unique<ChildProcess>(StoreWriter(), arguments));
  bool ok = true;
  for (auto& child : children) ok = child->Wait() == 0 && ok;
  return ok;
}

}  // namespace mm::test
