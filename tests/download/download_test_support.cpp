/*
 * Shared scaffolding for the download tests: a temporary place holding a state folder and a
 * download folder, options that retry quickly, polling for a row of the manager to reach a wanted
 * condition, reading a file back whole, and asking ffprobe for a file's duration.
 */
#include "download/download_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace mm::test {

// `root` is declared before `state` and `folder`, so its directory exists before their paths are
// built from it.
DownloadPlace::DownloadPlace() : state(root.Path() / "state"), folder(root.Path() / "videos") {
  std::filesystem::create_directories(state);
  std::filesystem::create_directories(folder);
}

download::DownloadOptions QuickOptions(const std::filesystem::path& state) {
  download::DownloadOptions options;
  options.stateFolder = state;
  options.stallSeconds = 2;
  options.retryDelayMs = 50;
  return options;
}

std::optional<download::DownloadRow> WaitForRow(const download::DownloadManager& manager, std::uint64_t id,
                                                const std::function<bool(const download::DownloadRow&)>& until,
                                                double seconds) {
  // Polls every 10 ms; a deadline that has already passed returns nothing without looking at the
  // rows.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    for (const download::DownloadRow& row : manager.Rows()) {
      // Returns a copy of the row as it was when `until` first held.
      if (row.id == id && until(row)) return row;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::optional<download::DownloadRow> WaitForEnd(const download::DownloadManager& manager, std::uint64_t id,
                                                double seconds) {
  return WaitForRow(manager, id, [](const download::DownloadRow& row) {
    return row.state == download::DownloadState::Done || row.state == download::DownloadState::Failed;
  }, seconds);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened gives an empty string.
  out << in.rdbuf();
  return out.str();
}

double ProbeSeconds(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return -1;  // no ffprobe under Wine: the Linux run checks the duration
#else
  const std::string command =
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.string() + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  // ffprobe prints a bare number such as "12.5"; output that atof cannot parse comes back as 0.
  return read ? std::atof(line) : -1;
#endif
}

}  // namespace mm::test
