#include "util/small_file.h"

#include <atomic>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "util/file_lock.h"
#include "util/user_directories.h"

namespace mm {

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// Beside the file and of this process and write alone: two writers never share a temporary
// file, even when one of them has no lock (another instance's, or a program of an older
// make that took none).
std::filesystem::path TemporaryNameFor(const std::filesystem::path& path) {
  static std::atomic<unsigned long> counter{0};
  std::filesystem::path temporary = path;
  // Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in
  // "literal" + std::string&&.
  temporary += ".";
  temporary += std::to_string(ProcessId());
  temporary += "-";
  temporary += std::to_string(++counter);
  temporary += ".tmp";
  return temporary;
}

bool WriteWhole(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

SmallFileContent ReadSmallFileContent(const std::filesystem::path& path, std::size_t maxBytes) {
  using State = SmallFileContent::State;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return {State::Missing, {}};
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {State::Unreadable, {}};
  if (size > maxBytes) return {State::TooLarge, {}};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {State::Unreadable, {}};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return {State::Read, std::move(bytes)};
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes) {
  SmallFileContent content = ReadSmallFileContent(path, maxBytes);
  if (content.state != SmallFileContent::State::Read) return std::nullopt;
  return std::move(content.bytes);
}

SmallFileContent ReadSharedSmallFile(const std::filesystem::path& path, std::size_t maxBytes) {
  // Without the lock (a folder that is not there yet, or that the user may only read) the
  // file is read all the same: no instance can be changing it then.
  FileLock lock(path, FileLock::Mode::Shared);
  return ReadSmallFileContent(path, maxBytes);
}

bool ChangeSharedSmallFile(const std::filesystem::path& path, std::size_t maxBytes, const SmallFileChange& change) {
  if (path.has_parent_path() && !CreateUserDirectories(path.parent_path())) return false;
  FileLock lock(path, FileLock::Mode::Exclusive);
  if (!lock.Held()) return false;
  const std::optional<std::string> bytes = change(ReadSmallFileContent(path, maxBytes));
  return !bytes || ReplaceFileAtomically(path, *bytes);
}

bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path() && !CreateUserDirectories(path.parent_path())) return false;
  const std::filesystem::path temporary = TemporaryNameFor(path);
  // rename() replaces an existing file in one step on POSIX; std::filesystem::rename does the
  // same on Windows (MoveFileEx with replacing).
  if (WriteWhole(temporary, bytes)) {
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (!error) return true;
  }
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return false;
}

bool SetFileAside(const std::filesystem::path& path) {
  for (int n = 0; n < 10; ++n) {
    std::filesystem::path aside = path;
    aside += n == 0 ? std::string(".unreadable") : ".unreadable." + std::to_string(n);
    std::error_code error;
    if (std::filesystem::exists(aside, error) || error) continue;
    std::filesystem::rename(path, aside, error);
    return !error;
  }
  return false;
}

std::vector<std::string_view> FileLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    lines.push_back(bytes.substr(0, end));
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  return lines;
}

}  // namespace mm
