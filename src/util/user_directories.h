#pragma once
// The per-user folders of an installed program, for when the folder of the executable is not
// the user's to use (an executable in /usr/bin): the configuration file is looked for in the
// user's configuration folder, and files the program writes go to the user's state folder.
// On Linux these are the XDG base directories; on Windows the roaming and local application
// data folders.

#include <filesystem>

namespace mm {

// $XDG_CONFIG_HOME/mumian, or ~/.config/mumian when the variable is unset, empty or not an
// absolute path (the XDG rule). Windows: %APPDATA%\mumian. Empty when no home folder is known.
std::filesystem::path UserConfigDirectory();

// $XDG_STATE_HOME/mumian, or ~/.local/state/mumian, under the same rule. Windows:
// %LOCALAPPDATA%\mumian. Empty when no home folder is known.
std::filesystem::path UserStateDirectory();

// The folder downloads go to unless the user chose another: "木棉" (UTF-8) in the user's videos
// folder: XDG_VIDEOS_DIR as xdg-user-dirs keeps it in $XDG_CONFIG_HOME/user-dirs.dirs (or the
// variable itself), else ~/Videos. Windows: the known folder Videos. Empty when no home is known.
std::filesystem::path DefaultDownloadDirectory();

// True when the current user may create and replace files in `directory` (its permissions
// and a read-only mount both count). False for a missing directory.
bool IsWritableDirectory(const std::filesystem::path& directory);

// Creates `directory` and any missing parents, each new one readable only by the user (the
// XDG rule for folders a program creates); true when it exists afterwards.
bool CreateUserDirectories(const std::filesystem::path& directory);

}  // namespace mm
