#include "title/play_and_copy.h"

#include "config/source_config.h"
#include "form/desktop.h"
#include "form/main_form.h"
#include "util/encoding.h"
#include "util/text.h"

namespace mm {

std::string PlayTarget(const std::string& address) {
  if (!EndsWith(address, ".m3u8")) return address;
  return ReadParsePrefix() + address;
}

bool IsWebAddress(std::string_view target) {
  return StartsWith(target, "http://", true) || StartsWith(target, "https://", true);
}

void OpenWithShell(Desktop& desktop, const std::string& target) {
  if (IsWebAddress(target)) desktop.Open(target);
}

void PlayEpisode(MainForm& form, Desktop& desktop) {
  OpenWithShell(desktop, PlayTarget(form.编辑框2().Text()));
}

void CopyFileAddress(MainForm& form, Desktop& desktop) {
  const std::string address = form.编辑框3().Text();
  if (address.empty()) {
    form.ShowMessage(Gbk("没有可复制的文件地址"));
    return;
  }
  form.ShowMessage(Gbk(desktop.SetClipboardText(address) ? "已复制M3U8文件地址" : "复制失败"));
}

}  // namespace mm
