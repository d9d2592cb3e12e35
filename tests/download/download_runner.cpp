// The download engine as a program of its own, for the test that kills it: runs the downloads
// kept in STATE (and adds URL under the name "slow" into FOLDER when given) until none is left
// unfinished. Exit status 0 when all ended done.
#include <chrono>
#include <cstdio>
#include <thread>

#include "download/download_manager.h"
#include "download/download_test_support.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: download_runner STATE FOLDER [URL]\n");
    return 2;
  }
  mm::download::DownloadOptions options = mm::test::QuickOptions(argv[1]);
  options.connections = 4;
  mm::download::DownloadManager manager(options);
  manager.Restore();
  if (argc > 3) manager.Add("slow", argv[3], argv[2], true);
  while (manager.Unfinished() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const auto& row : manager.Rows()) {
    if (row.state != mm::download::DownloadState::Done) return 1;
  }
  return 0;
}
