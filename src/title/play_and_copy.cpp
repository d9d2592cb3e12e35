/*
 * Carries out the two buttons on the address boxes. Play goes to the desktop's open through
 * PlayTarget and IsWebAddress, or to a local playlist. Copy puts the file address on the clipboard
 * and reports the result.
 */
#include "title/play_and_copy.h"

#include "config/source_config.h"
#include "form/desktop.h"
#include "form/main_form.h"
#include "form/result_row.h"
#include "title/local_playlist.h"
#include "util/encoding.h"
#include "util/text.h"

namespace mm {

std::string PlayTarget(const std::string& address) {
  if (!EndsWith(address, ".m3u8")) return address;
  // The prefix and the address are joined as they are, with no separator in between.
  return ReadParsePrefix() + address;
}

bool IsWebAddress(std::string_view target) {
  return StartsWith(target, "http://", true) || StartsWith(target, "https://", true);
}

void OpenWithShell(Desktop& desktop, const std::string& target) {
  if (IsWebAddress(target)) desktop.Open(target);
}

bool IsStreamAddress(std::string_view address) {
  // The query and fragment are cut first: "x/a.MP4?t=1" is tested as "x/a.MP4" and matches ".mp4".
  std::string_view path = address.substr(0, address.find_first_of("?#"));
  static constexpr std::string_view kExtensions[] = {".m3u8", ".mp4", ".m4v", ".mkv", ".webm", ".flv",
                                                     ".ts",   ".mov", ".avi", ".wmv", ".mpg", ".mpeg"};
  for (std::string_view extension : kExtensions) {
    // The path must be longer than the extension, so a bare ".ts" is not a match.
    if (path.size() > extension.size() && AsciiLower(path.substr(path.size() - extension.size())) == extension) {
      return true;
    }
  }
  return false;
}

void PlayEpisode(MainForm& form, Desktop& desktop) {
  const std::string address = form.编辑框2().Text();
  // Only a web stream address with no prefix set takes the playlist path; PlayTarget reads the
  // prefix again.
  if (!IsWebAddress(address) || !IsStreamAddress(address) || !ReadParsePrefix().empty()) {
    OpenWithShell(desktop, PlayTarget(address));
    return;
  }
  ListView& list = form.超级列表框1();
  const int row = list.SelectedRow();
  const std::optional<std::filesystem::path> playlist =
      WriteLocalPlaylist(row < 0 ? std::string() : list.Cell(row, result_column::kName), address);
  // Either a playlist that could not be written or a player that would not open leads to the
  // message.
  if (playlist && desktop.OpenPlaylist(*playlist)) return;
  const std::u8string config = SourceConfigPath().u8string();
  form.ShowMessage(Gbk("没有可以播放视频的程序：请安装视频播放器，或在 ") +
                   Utf8ToAnsi(std::string(config.begin(), config.end())) + Gbk(" 中设置解析地址"));
}

void CopyFileAddress(MainForm& form, Desktop& desktop) {
  const std::string address = form.编辑框3().Text();
  if (address.empty()) {
    form.ShowMessage(Gbk("没有可复制的文件地址"));
    return;
  }
  // The confirmation appears only when the clipboard accepted the text.
  form.ShowMessage(Gbk(desktop.SetClipboardText(address) ? "已复制M3U8文件地址" : "复制失败"));
}

}  // namespace mm
