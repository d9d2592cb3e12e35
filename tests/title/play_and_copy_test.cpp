/*
 * Tests the play and copy handlers against an in-memory form and a desktop that records what it
 * opens, the playlists it receives and what reaches the clipboard. PlayEpisode takes the address
 * in 编辑框2 and the 解析地址 prefix from 源站配置.ini in the program directory. It opens prefixed or plain
 * web addresses in the desktop, hands streams without a prefix to a local playlist, and drops
 * anything that is not a web address. CopyFileAddress copies 编辑框3 and reports the outcome as one
 * form message. RemoveLocalPlaylists deletes the playlists written along the way.
 */
#include "title/play_and_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_form.h"
#include "title/local_playlist.h"
#include "support/scoped_program_directory.h"
#include "form/desktop.h"
#include "util/encoding.h"
#include "support/recording_desktop.h"

namespace mm {
namespace {

using test::MemoryForm;
using test::RecordingDesktop;

// Each test gets its own program directory, form and desktop; the table-driven test reuses them
// across rows, so it resets them per row.
class PlayAndCopyTest : public ::testing::Test {
 protected:
  // The configuration file as the user saves it, in code page 936.
  void WritePrefix(const std::string& utf8Prefix) {
    // The prefix is written after "解析地址=", so an empty argument yields a present but empty prefix,
    // which the rows treat like a missing file.
    ASSERT_TRUE(dir_.WriteFile(u8"源站配置.ini", Gbk("[源站配置]\r\n数量=0\r\n解析地址=" + utf8Prefix + "\r\n")));
  }

  test::ScopedProgramDirectory dir_;
  MemoryForm form_;
  RecordingDesktop desktop_;
};

TEST_F(PlayAndCopyTest, PlayOpensTheOnlineAddress) {
  struct Row {
    const char* name;
    std::optional<std::string> prefix;  // none: no configuration file
    std::string address;
    std::vector<std::string> opened;
  };
  const std::string jx = "https://jx.example.com/?url=";
  const std::vector<Row> rows = {
      {"stream address gets the prefix", jx, "https://cdn.example.com/a/index.m3u8",
       {jx + "https://cdn.example.com/a/index.m3u8"}},
      // Without a prefix a stream plays here (a playlist for the player), never in the browser.
      {"stream address without a configuration file", std::nullopt, "https://c/a.m3u8", {}},
      {"stream address with an empty prefix", "", "https://c/a.m3u8", {}},
      {"capital M3U8 is no stream", jx, "https://c/a.M3U8", {"https://c/a.M3U8"}},
      {"m3u8 followed by a query is no stream", jx, "https://c/a.m3u8?x=1",
       {"https://c/a.m3u8?x=1"}},
      {"web page opens unchanged", jx, "https://v.example.com/play/1.html",
       {"https://v.example.com/play/1.html"}},
      {"prefix is put before the address as it is", "http://jx/?v=", "https://c/中 文.m3u8",
       {Gbk("http://jx/?v=https://c/中 文.m3u8")}},
      {"scheme letter case does not matter", std::nullopt, "HTTPS://C/A", {"HTTPS://C/A"}},
      {"prefix makes a bare stream path a web address", jx, "a.m3u8", {jx + "a.m3u8"}},
      // Addresses come from catalogue sites: only web addresses reach the desktop.
      {"empty address opens nothing", jx, "", {}},
      {"bare m3u8 without a prefix opens nothing", std::nullopt, "a.m3u8", {}},
      {"local program opens nothing", jx, "/usr/bin/xterm", {}},
      {"windows program opens nothing", jx, "C:\\Windows\\system32\\calc.exe", {}},
      {"file address opens nothing", jx, "file:///etc/passwd", {}},
      {"system handler opens nothing", jx, "search-ms:query=x", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Deleted before every row so a row without a prefix never sees the file a previous row wrote.
    std::filesystem::remove(dir_.Path() / u8"源站配置.ini");
    if (row.prefix) WritePrefix(*row.prefix);
    // The recordings accumulate on the shared desktop; cleared so each row compares only its own
    // press.
    desktop_.opened.clear();
    desktop_.playlists.clear();
    form_.编辑框2().SetText(Gbk(row.address));
    PlayEpisode(form_, desktop_);
    EXPECT_EQ(desktop_.opened, row.opened);
    const bool playsHere = row.opened.empty() && row.address.find("https://c/a.m3u8") == 0;
    EXPECT_EQ(desktop_.playlists.size(), playsHere ? 1u : 0u);
  }
  // Messages are checked once after all rows, so no row may have produced any.
  EXPECT_TRUE(form_.Messages().empty());  // Play reports nothing
}

// The file is rewritten between presses, which shows the prefix is not cached: each press sees the
// current contents or its absence.
TEST_F(PlayAndCopyTest, PlayReadsThePrefixAtEveryPress) {
  form_.编辑框2().SetText("https://c/a.m3u8");
  WritePrefix("https://one/?u=");
  PlayEpisode(form_, desktop_);
  WritePrefix("https://two/?u=");
  PlayEpisode(form_, desktop_);
  std::filesystem::remove(dir_.Path() / u8"源站配置.ini");
  PlayEpisode(form_, desktop_);
  EXPECT_EQ(desktop_.opened, (std::vector<std::string>{"https://one/?u=https://c/a.m3u8",
                                                       "https://two/?u=https://c/a.m3u8"}));
  EXPECT_EQ(desktop_.playlists.size(), 1u) << "the third press, without a prefix, plays here";
}

// Without a 解析地址 a stream or video file plays on this computer: a playlist naming it (in
// UTF-8, titled after the title) goes to the system's player, and is gone when the program
// ends; a system without a player says what to do.
TEST_F(PlayAndCopyTest, WithoutAPrefixAStreamPlaysHere) {
  const struct {
    const char* address;
    bool stream;
  } rows[] = {
      {"https://c/a.m3u8", true},       {"https://c/a.M3U8", true},     {"https://c/a.m3u8?t=1", true},
      {"http://c/film.mp4", true},      {"http://c/film.MKV#t=3", true}, {"http://c/seg.ts", true},
      {"https://c/play/1.html", false}, {"https://c/m3u8", false},       {"https://c/a.m3u8/", false},
      {"https://c/?f=a.mp4", false},
  };
  // IsStreamAddress is broader than the prefix rule above: it ignores letter case, query and
  // fragment, and accepts .mp4, .mkv and .ts. It still needs the extension on the last path
  // segment, so "m3u8" without a dot, a trailing slash, or an extension only in the query gives
  // false.
  for (const auto& row : rows) EXPECT_EQ(IsStreamAddress(row.address), row.stream) << row.address;

  const int title = form_.超级列表框1().AppendRow();
  form_.超级列表框1().SetCell(title, 0, Gbk("流浪地球"));
  form_.超级列表框1().SelectRow(title);
  form_.编辑框2().SetText(Gbk("https://c/第1集.m3u8"));
  PlayEpisode(form_, desktop_);
  ASSERT_EQ(desktop_.playlists.size(), 1u);
  const std::filesystem::path playlist = desktop_.playlists[0];
  EXPECT_EQ(playlist.extension(), ".m3u");
  std::string text;
  {
    std::ifstream in(playlist, std::ios::binary);  // closed again: Windows removes no open file
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The address went in as GBK, but the playlist holds UTF-8 with CRLF line ends. The title comes
  // from column 0 of the selected row.
  EXPECT_EQ(text, "#EXTM3U\r\n#EXTINF:-1,流浪地球\r\nhttps://c/第1集.m3u8\r\n");
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_TRUE(form_.Messages().empty());

  // With no player and an empty prefix, PlayEpisode posts one message naming the full path of the
  // configuration file.
  desktop_.hasPlayer = false;
  WritePrefix("");  // the message names the file where the prefix goes
  PlayEpisode(form_, desktop_);
  ASSERT_EQ(form_.Messages().size(), 1u);
  const std::u8string config = (dir_.Path() / u8"源站配置.ini").u8string();
  EXPECT_EQ(form_.Messages()[0], Gbk("没有可以播放视频的程序：请安装视频播放器，或在 " +
                                     std::string(config.begin(), config.end()) + " 中设置解析地址"));
  RemoveLocalPlaylists();
  EXPECT_FALSE(std::filesystem::exists(playlist)) << "gone when the program ends";
}

// Each row builds a fresh form and desktop, so every row expects exactly one message. No row ever
// expects anything to be opened.
TEST_F(PlayAndCopyTest, CopyPutsTheFileAddressOnTheClipboard) {
  struct Row {
    const char* name;
    std::string address;
    bool busy;                            // another program holds the clipboard
    std::vector<std::string> clipboard;  // what the clipboard took
    std::string message;
  };
  const std::vector<Row> rows = {
      {"address", "https://c/a.m3u8", false, {"https://c/a.m3u8"}, "已复制M3U8文件地址"},
      {"Chinese address", Gbk("https://c/第1集.m3u8"), false, {Gbk("https://c/第1集.m3u8")},
       "已复制M3U8文件地址"},
      {"busy clipboard is a failure", "https://c/a.m3u8", true, {}, "复制失败"},
      {"empty box copies nothing", "", false, {}, "没有可复制的文件地址"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryForm form;
    RecordingDesktop desktop;
    desktop.clipboardBusy = row.busy;
    form.编辑框3().SetText(row.address);
    CopyFileAddress(form, desktop);
    EXPECT_EQ(desktop.clipboard, row.clipboard);
    EXPECT_EQ(form.Messages(), std::vector<std::string>{Gbk(row.message)});
    EXPECT_TRUE(desktop.opened.empty());
  }
}

}  // namespace
}  // namespace mm
