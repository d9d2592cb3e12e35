#include "util/small_file.h"

#include <fstream>
#include <system_error>

#include "util/user_directories.h"

namespace mm {

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path() && !CreateUserDirectories(path.parent_path())) return false;
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  // rename() replaces an existing file in one step on POSIX; std::filesystem::rename does the
  // same on Windows (MoveFileEx with replacing).
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace mm
