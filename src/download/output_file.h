#pragma once
// A download's file on disk: written at offsets or appended, its size set, and every failure
// told apart as the user is told it (a full disk, or a folder that cannot be written). The
// path is the platform's (UTF-16 on Windows), never converted through the ANSI code page.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "download/download_manager.h"

namespace mm::download {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` for reading and writing, creating it when missing. None, DiskFull or
  // CannotWrite.
  DownloadFailure Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // Writes `bytes` at `offset` and hands them to the system (flushed).
  DownloadFailure WriteAt(std::uint64_t offset, std::string_view bytes);
  // Cuts or extends the file to `size` bytes.
  DownloadFailure Resize(std::uint64_t size);
  std::uint64_t Size() const;

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
};

// The failure an errno of a write stands for.
DownloadFailure WriteFailure(int error);

// Appends the whole of the file at `from` to `to` at `offset`; the bytes copied in `copied`.
DownloadFailure CopyInto(const std::filesystem::path& from, OutputFile& to, std::uint64_t offset,
                         std::uint64_t& copied);

// Writes `bytes` as a new file at `path` (replacing one there).
DownloadFailure WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mm::download
