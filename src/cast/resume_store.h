#pragma once
// Where each address stopped, so that casting it again goes on from there: one line per
// address, the latest first, at most kMaxResumeEntries of them, in a file of the user's state
// folder. The file is read once and rewritten whole (atomically) at every change; a file that
// does not read as such lines counts as empty, and is replaced by the next change.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mm {

inline constexpr int kMaxResumeEntries = 500;

class ResumeStore {
 public:
  // The store in `file`; an empty path keeps it in memory only.
  explicit ResumeStore(std::filesystem::path file);
  // "resume-positions.txt" in the user's state folder; empty when there is none.
  static std::filesystem::path DefaultFile();

  // Seconds into `address` where it stopped last; -1 when it is not kept.
  int PositionOf(const std::string& address);
  // Keeps `seconds` for `address` as the latest entry; the oldest beyond the limit go.
  void Remember(const std::string& address, int seconds);
  void Forget(const std::string& address);
  std::vector<std::pair<std::string, int>> Entries();  // latest first

  // Whether a stop `positionS` into something `durationS` long (-1: unknown) is worth going on
  // from: at least 3 s in and before its last tenth.
  static bool WorthResuming(int positionS, int durationS);

 private:
  void Load();
  void Save();

  std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::vector<std::pair<std::string, int>> entries_;
};

}  // namespace mm
