#include "cast/resume_store.h"

#include <algorithm>

#include "util/small_file.h"
#include "util/text.h"
#include "util/user_directories.h"

namespace mm {

namespace {

// The first line names the format, so that another file put there by mistake reads as empty.
constexpr std::string_view kHeader = "mumian resume 1";
// Addresses longer than this are not kept: no real one is, and the file stays small.
constexpr std::size_t kMaxAddressBytes = 8192;
constexpr std::size_t kMaxFileBytes = kMaxResumeEntries * (kMaxAddressBytes + 16) + 64;

bool ReadEntries(std::string_view bytes, std::vector<std::pair<std::string, int>>& entries) {
  std::vector<std::string> lines = Split(bytes, "\n");
  if (lines.empty() || lines[0] != kHeader) return false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab > 9 || tab + 1 == line.size()) return false;
    const std::string_view seconds = std::string_view(line).substr(0, tab);
    if (seconds.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::string address = line.substr(tab + 1);
    if (address.size() > kMaxAddressBytes || address.find_first_of("\r\t") != std::string::npos) return false;
    entries.emplace_back(std::move(address), ToInteger(seconds));
  }
  return entries.size() <= static_cast<std::size_t>(kMaxResumeEntries);
}

}  // namespace

ResumeStore::ResumeStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path ResumeStore::DefaultFile() {
  std::filesystem::path folder = UserStateDirectory();
  return folder.empty() ? folder : folder / "resume-positions.txt";
}

bool ResumeStore::WorthResuming(int positionS, int durationS) {
  if (positionS < 3) return false;
  return durationS <= 0 || positionS * 10 < durationS * 9;
}

void ResumeStore::Load() {
  if (loaded_) return;
  loaded_ = true;
  if (file_.empty()) return;
  std::optional<std::string> bytes = ReadSmallFile(file_, kMaxFileBytes);
  if (!bytes || !ReadEntries(*bytes, entries_)) entries_.clear();
}

void ResumeStore::Save() {
  if (file_.empty()) return;
  std::string bytes(kHeader);
  for (const auto& [address, seconds] : entries_) bytes += "\n" + std::to_string(seconds) + "\t" + address;
  ReplaceFileAtomically(file_, bytes);
}

int ResumeStore::PositionOf(const std::string& address) {
  std::lock_guard lock(mutex_);
  Load();
  for (const auto& [kept, seconds] : entries_) {
    if (kept == address) return seconds;
  }
  return -1;
}

void ResumeStore::Remember(const std::string& address, int seconds) {
  if (address.empty() || address.size() > kMaxAddressBytes || address.find_first_of("\r\n\t") != std::string::npos ||
      seconds < 0) {
    return;
  }
  std::lock_guard lock(mutex_);
  Load();
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == address; });
  entries_.insert(entries_.begin(), {address, seconds});
  if (entries_.size() > static_cast<std::size_t>(kMaxResumeEntries)) entries_.resize(kMaxResumeEntries);
  Save();
}

void ResumeStore::Forget(const std::string& address) {
  std::lock_guard lock(mutex_);
  Load();
  if (std::erase_if(entries_, [&](const auto& entry) { return entry.first == address; }) > 0) Save();
}

std::vector<std::pair<std::string, int>> ResumeStore::Entries() {
  std::lock_guard lock(mutex_);
  Load();
  return entries_;
}

}  // namespace mm
