/*
 * Writes one-entry .m3u playlists into the system temporary folder and records each one in a
 * single process-wide list under a mutex, so that RemoveLocalPlaylists can delete them all at
 * exit. The process id and a running counter keep the names apart within a run and between runs.
 */
#include "title/local_playlist.h"

#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "util/encoding.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace mm {

namespace {

struct Written {
  std::mutex mutex;
  std::vector<std::filesystem::path> files;
  int next = 0;
};

Written& Playlists() {
  static Written written;
  return written;
}

long ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long>(getpid());
#endif
}

// A line of the playlist must stay one line: breaks in a title become blanks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

std::optional<std::filesystem::path> WriteLocalPlaylist(const std::string& title, const std::string& address) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec || folder.empty()) return std::nullopt;
  Written& written = Playlists();
  // The lock covers both numbering and writing, so two callers never share a file name.
  std::lock_guard lock(written.mutex);
  const std::filesystem::path file =
      folder / ("mumian-" + std::to_string(ProcessId()) + "-" + std::to_string(++written.next) + ".m3u");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "#EXTM3U\r\n#EXTINF:-1," << OneLine(AnsiToUtf8(title)) << "\r\n" << OneLine(AnsiToUtf8(address)) << "\r\n";
  out.close();
  // Checked after close, so a failed flush is caught as well; the partial file is removed and
  // never recorded.
  if (!out) {
    std::filesystem::remove(file, ec);
    return std::nullopt;
  }
  written.files.push_back(file);
  return file;
}

void RemoveLocalPlaylists() {
  Written& written = Playlists();
  std::lock_guard lock(written.mutex);
  std::error_code ignored;
  for (const std::filesystem::path& file : written.files) std::filesystem::remove(file, ignored);
  // Clearing the list makes a second call remove nothing.
  written.files.clear();
}

}  // namespace mm
