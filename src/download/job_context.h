#pragma once
// What a running download sees of its job: the record it reads and changes (each change is
// written to the state file before the call returns), the signal that pauses or stops it, the
// options, and where its bytes are counted for the speed.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "download/download_manager.h"
#include "download/job_state.h"

namespace mm {
class AbortSignal;
}

namespace mm::download {

// What a download reads from a connection at a time: fewer, larger reads than curl's 16 KiB
// keep a fast origin's bytes moving.
inline constexpr long kReceiveBufferBytes = 256 * 1024;

// How a run ended, when it did not finish.
struct RunEnd {
  DownloadFailure failure = DownloadFailure::None;
  int failedSegment = 0;  // 1-based
  int httpStatus = 0;
  std::filesystem::path failedFolder;
  bool aborted = false;  // paused, cancelled or shut down
};

class JobContext {
 public:
  virtual ~JobContext() = default;
  virtual const AbortSignal& Abort() const = 0;
  virtual const DownloadOptions& Options() const = 0;
  virtual std::filesystem::path StateFolder() const = 0;
  virtual JobRecord Record() const = 0;
  // Changes the record and writes the state file; false when the state could not be written.
  virtual bool Change(const std::function<void(JobRecord&)>& change) = 0;
  // Bytes that arrived, for the speed.
  virtual void Arrived(std::uint64_t bytes) = 0;
  // Whether `path` is another download's output (or its ".part"), besides what is on disk.
  virtual bool Reserved(const std::filesystem::path& path) const = 0;
};

}  // namespace mm::download
