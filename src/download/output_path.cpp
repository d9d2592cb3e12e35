/*
 * Picks a free name for a download's output and, once done, renames the .part file to it and marks
 * the job done.
 */
#include "download/output_path.h"

#include <system_error>

#include "download/output_file.h"
#include "download/safe_file_name.h"
#include "util/encoding.h"

namespace mm::download {

namespace {

// A name counts as taken when it or its .part exists, so a download still writing there keeps its
// name.
bool TakenOnDisk(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path part = path;
  part += ".part";
  return std::filesystem::exists(path, error) || std::filesystem::exists(part, error);
}

}  // namespace

std::filesystem::path ChooseOutputPath(const JobContext& job, const JobRecord& record, const std::string& extension) {
  const std::string base = SafeFileName(AnsiToUtf8(record.name));
  return FreeFilePath(record.folder, base, extension,
                      [&](const std::filesystem::path& path) { return TakenOnDisk(path) || job.Reserved(path); });
}

RunEnd MoveIntoPlace(JobContext& job) {
  const JobRecord record = job.Record();
  std::filesystem::path target = record.output;
  std::error_code error;
  // A file appearing at the output since the name was chosen gets a new name from stem and
  // extension, e.g. "a.ts" becomes "a (2).ts".
  if (std::filesystem::exists(target, error)) {
    target = FreeFilePath(target.parent_path(), Utf8OfPath(target.stem()), Utf8OfPath(target.extension()),
                          [&](const std::filesystem::path& path) { return TakenOnDisk(path) || job.Reserved(path); });
  }
  std::filesystem::rename(record.PartPath(), target, error);
  RunEnd end;
  if (error) {
    end.failure = WriteFailure(error.value());
    end.failedFolder = record.folder;
    return end;
  }
  // Reached only after the rename succeeded; on failure the record is unchanged and failedFolder
  // names the folder.
  std::filesystem::remove_all(SideFolder(job.StateFolder(), record.id), error);
  job.Change([&](JobRecord& r) {
    r.output = target;
    r.state = DownloadState::Done;
    r.failure = DownloadFailure::None;
  });
  return end;
}

}  // namespace mm::download
