/*
 * Shows the shell's folder picker modally, with COM held by a ComScope for the length of the call.
 * The dialog keeps its own options plus folder picking limited to existing file-system folders,
 * opens at the start folder when that exists, and hands its choice back as a file-system path that
 * ShellString frees. A failure at any step gives nothing.
 */
#include "win32/folder_dialog.h"

#include <shobjidl.h>

#include <system_error>

#include "win32/handles.h"

namespace mm::win {

namespace {

// A string the shell allocated, freed once.
class ShellString {
 public:
  ShellString() = default;
  ~ShellString() { CoTaskMemFree(text_); }
  ShellString(const ShellString&) = delete;
  ShellString& operator=(const ShellString&) = delete;
  wchar_t** Out() { return &text_; }
  const wchar_t* Get() const { return text_; }

 private:
  wchar_t* text_ = nullptr;
};

void OpenAt(IFileOpenDialog& dialog, const std::filesystem::path& start) {
  std::error_code ec;
  // A start that is empty, is not a folder or cannot be checked leaves the dialog at its own
  // folder; ec keeps the check from throwing.
  if (start.empty() || !std::filesystem::is_directory(start, ec)) return;
  ComPtr<IShellItem> folder;
  if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(folder.Out())))) {
    dialog.SetFolder(folder.Get());
  }
}

}  // namespace

std::optional<std::filesystem::path> ChooseFolderDialog(HWND owner, const std::filesystem::path& start,
                                                        const std::wstring& title) {
  ComScope com;
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.Out())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(title.c_str());
  OpenAt(*dialog.Get(), start);
  if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled, too
  ComPtr<IShellItem> chosen;
  ShellString path;
  // A chosen item without a file-system path fails here and gives nothing.
  if (FAILED(dialog->GetResult(chosen.Out())) || FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.Out())) ||
      !path.Get()) {
    return std::nullopt;
  }
  return std::filesystem::path(path.Get());
}

}  // namespace mm::win
