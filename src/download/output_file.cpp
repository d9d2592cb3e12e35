/*
 * Wraps a C stdio file with 64-bit seeks so downloads can write at any offset, and maps each errno
 * to DiskFull or CannotWrite. Every write is flushed before it returns, so callers can record
 * progress after it.
 */
#include "download/output_file.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace mm::download {

namespace {

std::FILE* OpenFile(const std::filesystem::path& path, bool create) {
#ifdef _WIN32
  // w+b creates or empties the file; r+b keeps an existing one's bytes.
  return _wfopen(path.c_str(), create ? L"w+b" : L"r+b");
#else
  return std::fopen(path.c_str(), create ? "w+b" : "r+b");
#endif
}

bool Seek(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

DownloadFailure WriteFailure(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return DownloadFailure::DiskFull;
#endif
  // A full disk, a quota or a file too large reads as DiskFull; any other errno, including 0, as
  // CannotWrite.
  return error == ENOSPC || error == EFBIG ? DownloadFailure::DiskFull : DownloadFailure::CannotWrite;
}

OutputFile::~OutputFile() { Close(); }

DownloadFailure OutputFile::Open(const std::filesystem::path& path) {
  Close();
  path_ = path;
  std::error_code error;
  // An existing file is opened without truncation; errno is cleared so an open that sets none
  // reports CannotWrite, not a stale error.
  const bool exists = std::filesystem::exists(path, error);
  errno = 0;
  file_ = OpenFile(path, !exists);
  if (!file_) return WriteFailure(errno);
  return DownloadFailure::None;
}

void OutputFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

DownloadFailure OutputFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (!file_) return DownloadFailure::CannotWrite;
  errno = 0;
  if (!Seek(file_, offset)) return WriteFailure(errno);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) {
    const int error = errno;
    // Clears the stream's error flag so the next WriteAt stands on its own result.
    std::clearerr(file_);
    return WriteFailure(error);
  }
  return DownloadFailure::None;
}

DownloadFailure OutputFile::Resize(std::uint64_t size) {
  if (!file_) return DownloadFailure::CannotWrite;
  // Buffered bytes go out first; flushed after the resize they could extend the file past size
  // again.
  std::fflush(file_);
  std::error_code error;
  std::filesystem::resize_file(path_, size, error);
  if (error) return WriteFailure(error.value());
  return DownloadFailure::None;
}

std::uint64_t OutputFile::Size() const {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path_, error);
  return error ? 0 : size;
}

DownloadFailure CopyInto(const std::filesystem::path& from, OutputFile& to, std::uint64_t offset,
                         std::uint64_t& copied) {
  copied = 0;
  std::FILE* in = nullptr;
#ifdef _WIN32
  in = _wfopen(from.c_str(), L"rb");
#else
  in = std::fopen(from.c_str(), "rb");
#endif
  if (!in) return DownloadFailure::CannotWrite;
  std::vector<char> buffer(std::size_t{1} << 20);
  DownloadFailure failure = DownloadFailure::None;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    // fread gives 0 both at the end and on a read error; either ends the copy, and copied counts
    // only bytes written.
    if (n == 0) break;
    failure = to.WriteAt(offset + copied, std::string_view(buffer.data(), n));
    if (failure != DownloadFailure::None) break;
    copied += n;
  }
  std::fclose(in);
  return failure;
}

DownloadFailure WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  OutputFile file;
  std::error_code error;
  // Removed first so Open creates it afresh; reopened with r+b, an older, longer file would keep
  // its tail.
  std::filesystem::remove(path, error);
  if (DownloadFailure failure = file.Open(path); failure != DownloadFailure::None) return failure;
  return file.WriteAt(0, bytes);
}

}  // namespace mm::download
