#pragma once
// Where each address stopped, so that casting it again goes on from there: one line per
// address, the latest first, at most kMaxResumeEntries of them, in a file of the user's state
// folder. Instances of the program running at once share the file: every read takes it as it
// is now, and every change is applied to it as it is now, under its lock (ChangeSharedSmallFile),
// and replaces it atomically. A line that does not read is skipped; a file that is not ours
// reads as empty and is set aside before ours replaces it, or left alone when a newer program
// wrote it.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mm {

inline constexpr int kMaxResumeEntries = 500;
using ResumeEntries = std::vector<std::pair<std::string, int>>;  // address and seconds, latest first

class ResumeStore {
 public:
  // The store in `file`; an empty path keeps it in memory only.
  explicit ResumeStore(std::filesystem::path file);
  // "resume-positions.txt" in the user's state folder; empty when there is none.
  static std::filesystem::path DefaultFile();

  // Seconds into `address` where it stopped last; -1 when it is not kept.
  int PositionOf(const std::string& address);
  // Keeps `seconds` for `address` as the latest entry; the oldest beyond the limit go. An
  // address or a position that the file could not give back (a line break in the address, more
  // seconds than any play time) is not kept.
  void Remember(const std::string& address, int seconds);
  void Forget(const std::string& address);
  ResumeEntries Entries();

  // Whether a stop `positionS` into something `durationS` long (-1: unknown) is worth going on
  // from: at least 3 s in and before its last tenth.
  static bool WorthResuming(int positionS, int durationS);

 private:
  ResumeEntries Current();
  // Applies `change` (true when it changed anything) to the entries as they are now.
  void Change(const std::function<bool(ResumeEntries&)>& change);

  std::filesystem::path file_;
  std::mutex mutex_;
  ResumeEntries memory_;  // the entries when there is no file
};

}  // namespace mm
