#include "cast/resume_store.h"

#include <algorithm>

#include "cast/renderer_control.h"
#include "util/small_file.h"
#include "util/text.h"
#include "util/user_directories.h"

namespace mm {

namespace {

// The first line names the format, so that another file put there by mistake is not taken for
// ours; a later version of it changes the number.
constexpr std::string_view kFormat = "mumian resume ";
constexpr std::string_view kHeader = "mumian resume 1";
// Addresses longer than this are not kept: no real one is, and the file stays small.
constexpr std::size_t kMaxAddressBytes = 8192;
constexpr std::size_t kMaxFileBytes = kMaxResumeEntries * (kMaxAddressBytes + 16) + 64;
constexpr std::size_t DigitsOf(int value) { return value < 10 ? 1 : 1 + DigitsOf(value / 10); }
constexpr std::size_t kMaxSecondsDigits = DigitsOf(kLongestPlayTimeS);

// One rule for what Remember keeps and what a line gives back, so that nothing is written
// that the next start cannot read.
bool KeepableAddress(std::string_view address) {
  return !address.empty() && address.size() <= kMaxAddressBytes && address.find_first_of("\r\n\t") == std::string_view::npos;
}

bool KeepableSeconds(int seconds) { return seconds >= 0 && seconds <= kLongestPlayTimeS; }

std::optional<std::pair<std::string, int>> ReadEntry(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos || tab == 0 || tab > kMaxSecondsDigits) return std::nullopt;
  const std::string_view seconds = line.substr(0, tab), address = line.substr(tab + 1);
  if (seconds.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const int value = ToInteger(seconds);
  if (!KeepableSeconds(value) || !KeepableAddress(address)) return std::nullopt;
  return std::pair<std::string, int>(address, value);
}

// What the file holds, as far as this program can tell.
enum class FileKind { Ours, NotOurs, NewerFormat, Unreadable };

FileKind ReadEntries(const SmallFileContent& content, ResumeEntries& entries) {
  entries.clear();
  using State = SmallFileContent::State;
  if (content.state == State::Missing) return FileKind::Ours;
  if (content.state == State::TooLarge) return FileKind::NotOurs;
  if (content.state == State::Unreadable) return FileKind::Unreadable;
  const std::vector<std::string_view> lines = FileLines(content.bytes);
  if (lines.empty()) return FileKind::Ours;
  if (lines[0] != kHeader) return StartsWith(lines[0], kFormat) ? FileKind::NewerFormat : FileKind::NotOurs;
  // A bad line (a write of an older make, an edit by hand) costs itself, never the others.
  for (std::size_t i = 1; i < lines.size() && entries.size() < static_cast<std::size_t>(kMaxResumeEntries); ++i) {
    std::optional<std::pair<std::string, int>> entry = ReadEntry(lines[i]);
    if (!entry) continue;
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == entry->first; });
    if (!known) entries.push_back(std::move(*entry));
  }
  return FileKind::Ours;
}

std::string FileBytes(const ResumeEntries& entries) {
  std::string bytes(kHeader);
  for (const auto& [address, seconds] : entries) {
    // Piece by piece: see TemporaryNameFor in util/small_file.cpp.
    bytes += '\n';
    bytes += std::to_string(seconds);
    bytes += '\t';
    bytes += address;
  }
  return bytes;
}

}  // namespace

ResumeStore::ResumeStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path ResumeStore::DefaultFile() {
  std::filesystem::path folder = UserStateDirectory();
  return folder.empty() ? folder : folder / "resume-positions.txt";
}

bool ResumeStore::WorthResuming(int positionS, int durationS) {
  if (positionS < 3) return false;
  return durationS <= 0 || static_cast<long long>(positionS) * 10 < static_cast<long long>(durationS) * 9;
}

ResumeEntries ResumeStore::Current() {
  if (file_.empty()) return memory_;
  ResumeEntries entries;
  ReadEntries(ReadSharedSmallFile(file_, kMaxFileBytes), entries);
  return entries;
}

void ResumeStore::Change(const std::function<bool(ResumeEntries&)>& change) {
  if (file_.empty()) {
    change(memory_);
    return;
  }
  ChangeSharedSmallFile(file_, kMaxFileBytes, [&](const SmallFileContent& now) -> std::optional<std::string> {
    ResumeEntries entries;
    const FileKind kind = ReadEntries(now, entries);
    // Another program's file, or ours from a newer make, that cannot be read is not ours to
    // replace: someone else's is kept aside, a newer one (still read by the program that
    // wrote it) left alone.
    if (kind == FileKind::Unreadable || kind == FileKind::NewerFormat || !change(entries)) return std::nullopt;
    if (kind == FileKind::NotOurs && !SetFileAside(file_)) return std::nullopt;
    return FileBytes(entries);
  });
}

int ResumeStore::PositionOf(const std::string& address) {
  std::lock_guard lock(mutex_);
  for (const auto& [kept, seconds] : Current()) {
    if (kept == address) return seconds;
  }
  return -1;
}

void ResumeStore::Remember(const std::string& address, int seconds) {
  if (!KeepableAddress(address) || !KeepableSeconds(seconds)) return;
  std::lock_guard lock(mutex_);
  Change([&](ResumeEntries& entries) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == address; });
    entries.insert(entries.begin(), {address, seconds});
    if (entries.size() > static_cast<std::size_t>(kMaxResumeEntries)) entries.resize(kMaxResumeEntries);
    return true;
  });
}

void ResumeStore::Forget(const std::string& address) {
  std::lock_guard lock(mutex_);
  Change([&](ResumeEntries& entries) {
    return std::erase_if(entries, [&](const auto& entry) { return entry.first == address; }) > 0;
  });
}

ResumeEntries ResumeStore::Entries() {
  std::lock_guard lock(mutex_);
  return Current();
}

}  // namespace mm
