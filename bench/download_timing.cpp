// One download through the engine, timed: the seconds from Add to done, the bytes, and the
// memory the download took above the idle process (peak resident set minus the resident set
// before it began). Not a Google Benchmark: scripts/bench-download.sh runs it beside other
// downloaders on the same origin.
//
// Usage: download_timing URL FOLDER STATE [CONNECTIONS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "download/download_manager.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: download_timing URL FOLDER STATE [CONNECTIONS]\n");
    return 2;
  }
  mm::download::DownloadOptions options;
  options.stateFolder = argv[3];
  if (argc > 4) options.connections = std::atoi(argv[4]);
  mm::download::DownloadManager manager(options);
  const long idleKb = StatusKb("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t id = manager.Add("bench", argv[1], argv[2], true).id;
  mm::download::DownloadRow row;
  for (;;) {
    for (const auto& r : manager.Rows()) {
      if (r.id == id) row = r;
    }
    if (row.state == mm::download::DownloadState::Done || row.state == mm::download::DownloadState::Failed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (row.state != mm::download::DownloadState::Done) {
    std::fprintf(stderr, "failed: reason %d, segment %d, status %d\n", static_cast<int>(row.failure),
                 row.failedSegment, row.httpStatus);
    return 1;
  }
  std::error_code error;
  const auto bytes = std::filesystem::file_size(row.outputPath, error);
  std::printf("%.3f %llu %ld %s\n", seconds, static_cast<unsigned long long>(bytes),
              (StatusKb("VmHWM") - idleKb) / 1024, row.outputPath.string().c_str());
  return 0;
}
