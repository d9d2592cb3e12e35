#include "win32/win32_desktop.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>

#include "util/encoding.h"
#include "util/text.h"

namespace mm {

namespace {

// Program text (code page 936) as a terminated wide string.
std::wstring WideFromProgramText(const std::string& text) {
  Bytes wide = MultiByteToWide(text, CodePage::Gbk);
  std::wstring out(wide.size() / 2, L'\0');
  std::memcpy(out.data(), wide.data(), out.size() * 2);
  while (!out.empty() && out.back() == L'\0') out.pop_back();
  return out;
}

// COM for the length of one shell call: ShellExecute may hand the address to a shell
// extension, which wants a single-threaded apartment.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

// The clipboard, open while the object lives. Another program may hold it for a moment, so
// opening is tried again for about 200 ms; a clipboard held longer is busy.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) {
    const ULONGLONG giveUp = GetTickCount64() + 200;
    for (;;) {
      open_ = OpenClipboard(owner) != FALSE;
      if (open_ || GetTickCount64() >= giveUp) break;
      Sleep(10);
    }
  }
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};

// Global memory until the clipboard takes it over.
class GlobalMemory {
 public:
  explicit GlobalMemory(std::size_t bytes) : handle_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
  ~GlobalMemory() {
    if (handle_ != nullptr) GlobalFree(handle_);
  }
  GlobalMemory(const GlobalMemory&) = delete;
  GlobalMemory& operator=(const GlobalMemory&) = delete;
  HGLOBAL Get() const { return handle_; }
  void Release() { handle_ = nullptr; }

 private:
  HGLOBAL handle_;
};

}  // namespace

Win32Desktop::Win32Desktop(HWND owner) : owner_(owner) {}

Win32Desktop::~Win32Desktop() {
  if (ownWindow_ != nullptr) DestroyWindow(ownWindow_);
}

void Win32Desktop::Open(const std::string& target) {
  if (!StartsWith(target, "http://", true) && !StartsWith(target, "https://", true)) return;
  ComApartment com;
  ShellExecuteW(owner_, L"open", WideFromProgramText(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool Win32Desktop::OpenPlaylist(const std::filesystem::path& playlist) {
  wchar_t application[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  if (FAILED(AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_EXECUTABLE, L".m3u", L"open", application, &length))) {
    return false;
  }
  ComApartment com;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(owner_, L"open", playlist.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

void Win32Desktop::OpenFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Only a folder: the shell would run a program given here.
  if (!std::filesystem::is_directory(folder, ec)) return;
  ComApartment com;
  ShellExecuteW(owner_, L"explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool Win32Desktop::SetClipboardText(const std::string& text) {
  // A clipboard opened without a window has no owner, and then SetClipboardData may fail.
  HWND owner = owner_;
  if (owner == nullptr) {
    if (ownWindow_ == nullptr) {
      ownWindow_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    }
    owner = ownWindow_;
  }
  std::wstring wide = WideFromProgramText(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  GlobalMemory memory(bytes);
  if (memory.Get() == nullptr) return false;
  void* locked = GlobalLock(memory.Get());
  if (locked == nullptr) return false;
  std::memcpy(locked, wide.c_str(), bytes);
  GlobalUnlock(memory.Get());

  OpenClipboardScope clipboard(owner);
  if (!clipboard.IsOpen() || !EmptyClipboard()) return false;
  if (SetClipboardData(CF_UNICODETEXT, memory.Get()) == nullptr) return false;
  memory.Release();  // the system's now
  return true;
}

}  // namespace mm
