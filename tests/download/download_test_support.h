#pragma once
// What the download tests share: a manager over a temporary state folder and download folder,
// waiting for a row, and reading a file back.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "download/download_manager.h"
#include "support/temporary_directory.h"

namespace mm::test {

// A test's own state folder and download folder, in a temporary directory made for it alone
// (tests run at once in several processes).
struct DownloadPlace {
  DownloadPlace();
  TemporaryDirectory root;
  std::filesystem::path state, folder;
};

// Options that give up and ask again quickly.
download::DownloadOptions QuickOptions(const std::filesystem::path& state);

// The row of `id` once `until` holds for it, within `seconds`; nothing after that.
std::optional<download::DownloadRow> WaitForRow(const download::DownloadManager& manager, std::uint64_t id,
                                                const std::function<bool(const download::DownloadRow&)>& until,
                                                double seconds = 30);
// The row once it is done or failed.
std::optional<download::DownloadRow> WaitForEnd(const download::DownloadManager& manager, std::uint64_t id,
                                                double seconds = 30);

std::string ReadAll(const std::filesystem::path& path);
// ffprobe's duration of a file, in seconds; negative when it cannot tell (or is not there).
double ProbeSeconds(const std::filesystem::path& path);

}  // namespace mm::test
