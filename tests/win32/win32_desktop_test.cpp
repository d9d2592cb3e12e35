#include "win32/win32_desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/clipboard_holder.h"
#include "support/temporary_directory.h"
#include "support/wait_for.h"
#include "util/encoding.h"

namespace mm {
namespace {

// The shell's handler for one kind of address, replaced for as long as the object lives.
class ScopedUrlHandler {
 public:
  ScopedUrlHandler(const std::wstring& scheme, const std::wstring& command)
      : key_(scheme + L"\\shell\\open\\command") {
    wchar_t old[2048];
    DWORD size = sizeof old;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, old, &size) == ERROR_SUCCESS) {
      old_ = old;
    }
    ok_ = Set(command);
  }
  ~ScopedUrlHandler() {
    if (old_) {
      Set(*old_);
    } else {
      RegDeleteKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr);
    }
  }
  ScopedUrlHandler(const ScopedUrlHandler&) = delete;
  ScopedUrlHandler& operator=(const ScopedUrlHandler&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool Set(const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

  std::wstring key_;
  std::optional<std::wstring> old_;
  bool ok_ = false;
};

std::wstring ReadRecord(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return L"<clipboard not open>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  } else {
    text = L"<no CF_UNICODETEXT>";
  }
  CloseClipboard();
  return text;
}

// Play hands the address to the browser through the shell; the address is program text, so
// the shell must get the Chinese in it as the characters, not as code page 936 bytes.
TEST(Win32DesktopTest, OpenHandsWebAddressesToTheShellAndNothingElse) {
  test::TemporaryDirectory dir;
  const std::filesystem::path recorder = std::filesystem::absolute(MUMIAN_OPEN_RECORDER);
  auto handler = [&](const wchar_t* scheme) {
    return L"\"" + recorder.wstring() + L"\" \"" + (dir.Path() / scheme).wstring() + L"\" \"%1\"";
  };
  ScopedUrlHandler http(L"http", handler(L"http"));
  ScopedUrlHandler https(L"https", handler(L"https"));
  ScopedUrlHandler ftp(L"ftp", handler(L"ftp"));
  ASSERT_TRUE(http.Ok() && https.Ok() && ftp.Ok()) << "cannot register the stand-in browser";

  Win32Desktop desktop;
  desktop.Open("ftp://files.example/a.m3u8");  // not a web address: never reaches the shell
  desktop.Open("http://jx.example/?url=http://v.example/" + Gbk("中文") + ".m3u8");
  // The recorder makes its file and then writes it: wait for the words, not for the file.
  ASSERT_TRUE(test::WaitFor([&] { return !ReadRecord(dir.Path() / L"http").empty(); }, 20000));
  EXPECT_EQ(ReadRecord(dir.Path() / L"http"), L"http://jx.example/?url=http://v.example/\u4E2D\u6587.m3u8");

  desktop.Open("HTTPS://v.example/a.m3u8");
  ASSERT_TRUE(test::WaitFor([&] { return !ReadRecord(dir.Path() / L"https").empty(); }, 20000));
  EXPECT_EQ(ReadRecord(dir.Path() / L"https"), L"HTTPS://v.example/a.m3u8");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / L"ftp"));
}

// A value of HKEY_CLASSES_ROOT set (or removed, for nullopt) for as long as the object lives.
class ScopedClassValue {
 public:
  ScopedClassValue(std::wstring key, const std::optional<std::wstring>& value) : key_(std::move(key)) {
    wchar_t old[2048];
    DWORD size = sizeof old;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, old, &size) == ERROR_SUCCESS) {
      old_ = old;
    }
    Put(value);
  }
  ~ScopedClassValue() { Put(old_); }
  ScopedClassValue(const ScopedClassValue&) = delete;
  ScopedClassValue& operator=(const ScopedClassValue&) = delete;

 private:
  void Put(const std::optional<std::wstring>& value) {
    if (!value) {
      RegDeleteKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr);
      return;
    }
    RegSetKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, REG_SZ, value->c_str(),
                    static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
  }
  std::wstring key_;
  std::optional<std::wstring> old_;
};

// Play without a 解析地址: the playlist file goes to the application .m3u files open with (a
// recorder stands in for the player); a system that names none gets no shell call.
TEST(Win32DesktopTest, APlaylistGoesToThePlayerOfM3uFiles) {
  test::TemporaryDirectory dir;
  const std::filesystem::path recorder = std::filesystem::absolute(MUMIAN_OPEN_RECORDER);
  const std::filesystem::path playlist = dir.Path() / L"\u7B2C1\u96C6.m3u";
  std::ofstream(playlist) << "#EXTM3U\r\nhttp://v.example/a.m3u8\r\n";
  Win32Desktop desktop;
  {
    ScopedClassValue type(L".m3u", std::wstring(L"mumian.test.playlist"));
    ScopedClassValue command(L"mumian.test.playlist\\shell\\open\\command",
                             L"\"" + recorder.wstring() + L"\" \"" + (dir.Path() / L"played").wstring() + L"\" \"%1\"");
    EXPECT_TRUE(desktop.OpenPlaylist(playlist));
    ASSERT_TRUE(test::WaitFor([&] { return !ReadRecord(dir.Path() / L"played").empty(); }, 20000));
    EXPECT_EQ(ReadRecord(dir.Path() / L"played"), playlist.wstring());
  }
  ScopedClassValue none(L".m3u", std::nullopt);
  EXPECT_FALSE(desktop.OpenPlaylist(playlist)) << "no application for playlists";
}

// Copy puts the file address on the clipboard as Unicode text.
TEST(Win32DesktopTest, ClipboardGetsTheTextAsUnicode) {
  struct Row {
    const char* name;
    std::string text;
    std::wstring expected;
  };
  const std::vector<Row> rows = {
      {"ASCII address", "http://v.example/a.m3u8", L"http://v.example/a.m3u8"},
      {"Chinese", Gbk("第01集$http://v.example/中文.m3u8"), L"\u7B2C01\u96C6$http://v.example/\u4E2D\u6587.m3u8"},
      {"a byte the code page lacks reads as U+FFFD", "a\xFF" "b", L"a\uFFFDb"},
      {"empty", "", L""},
  };
  Win32Desktop desktop;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(desktop.SetClipboardText(row.text));
    EXPECT_EQ(ClipboardText(), row.expected);
  }
}

// A clipboard that another thread keeps open is busy: the copy gives up and says so, and the
// clipboard keeps what it held. Once it is free again, the copy works.
TEST(Win32DesktopTest, ABusyClipboardIsAFailedCopy) {
  Win32Desktop desktop;
  ASSERT_TRUE(desktop.SetClipboardText("before"));
  test::ClipboardHolder holder;
  ASSERT_TRUE(holder.Holds()) << "the helper thread could not open the clipboard";
  EXPECT_FALSE(desktop.SetClipboardText("http://v.example/a.m3u8"));
  holder.Release();
  EXPECT_EQ(ClipboardText(), L"before");
  EXPECT_TRUE(desktop.SetClipboardText("http://v.example/a.m3u8"));
  EXPECT_EQ(ClipboardText(), L"http://v.example/a.m3u8");
}

}  // namespace
}  // namespace mm
