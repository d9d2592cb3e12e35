#include "util/user_directories.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace mm {

namespace {

constexpr const char* kProgramFolder = "mumian";

#ifdef _WIN32

std::filesystem::path FolderFromVariable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (value == nullptr || *value == L'\0') return {};
  return std::filesystem::path(value) / kProgramFolder;
}

#else

std::filesystem::path HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  // A session without HOME (some service managers): the password database still knows it.
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return {};
}

// The XDG base-directory rule: an unset, empty or relative variable means the default below
// the home folder.
std::filesystem::path XdgDirectory(const char* variable, const char* defaultBelowHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path / kProgramFolder;
  }
  std::filesystem::path home = HomeDirectory();
  if (home.empty()) return {};
  return home / defaultBelowHome / kProgramFolder;
}

// The value of `variable` in user-dirs.dirs: a line VARIABLE="$HOME/Videos" or an absolute
// path in quotes; empty when the file does not name it.
std::filesystem::path UserDirsEntry(const std::filesystem::path& file, const std::string& variable,
                                    const std::filesystem::path& home) {
  std::ifstream in(file);
  std::string line;
  std::filesystem::path found;
  while (std::getline(in, line)) {
    if (line.rfind(variable + "=\"", 0) != 0 || line.size() < variable.size() + 3 || line.back() != '"') continue;
    std::string value = line.substr(variable.size() + 2, line.size() - variable.size() - 3);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value.rfind("$HOME", 0) == 0) {
      found = home.string() + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      found = value;
    }
  }
  return found;
}

std::filesystem::path VideosDirectory() {
  const std::filesystem::path home = HomeDirectory();
  const char* value = std::getenv("XDG_VIDEOS_DIR");
  if (value != nullptr && value[0] == '/') return value;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path configHome =
      config != nullptr && config[0] == '/' ? std::filesystem::path(config) : home / ".config";
  if (home.empty() && (config == nullptr || config[0] != '/')) return {};
  std::filesystem::path named = UserDirsEntry(configHome / "user-dirs.dirs", "XDG_VIDEOS_DIR", home);
  // xdg-user-dirs names the home folder itself for a folder the user removed: not for videos.
  if (!named.empty() && named != home) return named;
  return home.empty() ? std::filesystem::path() : home / "Videos";
}

#endif

}  // namespace

std::filesystem::path DefaultDownloadDirectory() {
#ifdef _WIN32
  PWSTR folder = nullptr;
  std::filesystem::path videos;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Videos, KF_FLAG_CREATE, nullptr, &folder))) videos = folder;
  CoTaskMemFree(folder);
  if (videos.empty()) return {};
  return videos / L"\u6728\u68c9";
#else
  const std::filesystem::path videos = VideosDirectory();
  return videos.empty() ? videos : videos / "木棉";
#endif
}

std::filesystem::path UserConfigDirectory() {
#ifdef _WIN32
  return FolderFromVariable(L"APPDATA");
#else
  return XdgDirectory("XDG_CONFIG_HOME", ".config");
#endif
}

std::filesystem::path UserStateDirectory() {
#ifdef _WIN32
  return FolderFromVariable(L"LOCALAPPDATA");
#else
  return XdgDirectory("XDG_STATE_HOME", ".local/state");
#endif
}

bool IsWritableDirectory(const std::filesystem::path& directory) {
  std::error_code ec;
  if (directory.empty() || !std::filesystem::is_directory(directory, ec)) return false;
#ifdef _WIN32
  // The access functions look only at the read-only attribute, not at the folder's rights
  // (Program Files); a file that removes itself on closing asks the system itself.
  HANDLE probe = CreateFileW((directory / L"mumian-write-probe.tmp").c_str(), GENERIC_WRITE, 0,
                             nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
#else
  // Write to add or replace entries, search to reach them; a read-only mount fails with EROFS.
  return access(directory.c_str(), W_OK | X_OK) == 0;
#endif
}

bool CreateUserDirectories(const std::filesystem::path& directory) {
  std::error_code ec;
  if (directory.empty()) return false;
  if (std::filesystem::is_directory(directory, ec)) return true;
  const std::filesystem::path parent = directory.parent_path();
  if (!parent.empty() && parent != directory && !CreateUserDirectories(parent)) return false;
  if (!std::filesystem::create_directory(directory, ec)) {
    // Another process may have made it in the meantime.
    return std::filesystem::is_directory(directory, ec);
  }
  std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  return true;
}

}  // namespace mm
