#pragma once
// What is kept of a download between runs of the program: its row's facts and how far it got.
// One small text file per download in the state folder ("<id>.job"), replaced atomically after
// every step, so that a crash leaves the last step's file or the one before, never half.
//
// A segment or a piece counts as done here only once its bytes are on disk: an HLS segment in
// the output (the first `written` segments, `outputBytes` long), or in the side folder until its
// turn comes (`aside`); a file's piece where it belongs in the ".part" file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "download/download_manager.h"

namespace mm::download {

enum class JobKind { Unknown, Hls, File };

struct JobRecord {
  std::uint64_t id = 0;
  std::string name;  // program text, as given
  std::string url;
  std::filesystem::path folder;
  std::filesystem::path output;  // the finished file; "<output>.part" until then; empty until chosen
  bool localNetworkAllowed = false;
  DownloadState state = DownloadState::Queued;
  DownloadFailure failure = DownloadFailure::None;
  int failedSegment = 0;
  int httpStatus = 0;
  std::filesystem::path failedFolder;
  bool restarted = false;
  JobKind kind = JobKind::Unknown;

  // HLS: the media playlist read and what it named when the download began.
  std::string mediaUrl;
  std::uint64_t fingerprint = 0;
  std::vector<std::string> keys;  // key addresses, each fetched once per run
  std::uint64_t written = 0;      // segments in the output, in order
  std::set<std::uint64_t> aside;  // segments done in the side folder

  // A file: its size (0: unknown), whether it is fetched in ranges, and the pieces done.
  bool ranges = false;
  std::uint64_t pieceBytes = 0;
  std::set<std::uint64_t> pieces;

  std::uint64_t totalUnits = 0;   // segments or bytes
  std::uint64_t outputBytes = 0;  // HLS: bytes of the output that `written` covers
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;

  std::uint64_t DoneUnits() const;
  std::filesystem::path PartPath() const;
};

std::string JobText(const JobRecord& record);
std::optional<JobRecord> ParseJobText(std::string_view text);

// Where a job's state and side folder are kept.
std::filesystem::path JobFile(const std::filesystem::path& stateFolder, std::uint64_t id);
std::filesystem::path SideFolder(const std::filesystem::path& stateFolder, std::uint64_t id);

}  // namespace mm::download
