#pragma once
// The system's folder dialog (IFileOpenDialog choosing folders), with its paths in UTF-16 from
// end to end: a folder whose name the ANSI code page cannot spell comes back whole.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace mm::win {

// Modal over `owner`, opened at `start` when that folder exists; nothing when the user cancels
// or the dialog cannot be shown.
std::optional<std::filesystem::path> ChooseFolderDialog(HWND owner, const std::filesystem::path& start,
                                                        const std::wstring& title);

}  // namespace mm::win
