#pragma once
// A title with episodes in the window, as opening it from the result list leaves it: one result
// row named `title` from the catalogue site "源", activated, its episode box filled with `count`
// episodes whose file addresses `address(n)` gives (the first chosen). The site is written into
// the configuration at `siteAddress`: a site on this computer is at home, so the addresses it
// gives may lead here (to the test's origin). For the window tests of both windows.

#include <functional>
#include <string>

#include "form/main_form.h"
#include "form/result_row.h"
#include "support/scoped_program_directory.h"
#include "title/title_details.h"
#include "util/encoding.h"

namespace mm::test {

inline void ShowEpisodeTitle(const ScopedProgramDirectory& dir, const std::string& siteAddress, MainForm& form,
                             TitleDetails& details, const std::string& title, int count,
                             const std::function<std::string(int)>& address) {
  dir.WriteFile(u8"源站配置.ini", Gbk("[源站配置]\r\n数量=1\r\n解析地址=\r\n[源站]\r\n1=" + siteAddress + "/api?wd=|源\r\n"));
  std::string online, files;
  for (int n = 1; n <= count; ++n) {
    online += (n > 1 ? "#" : "") + Gbk("第") + std::to_string(n) + Gbk("集$u") + std::to_string(n);
    files += (n > 1 ? "#" : "") + Gbk("第") + std::to_string(n) + Gbk("集$") + address(n);
  }
  ListView& list = form.超级列表框1();
  const int row = list.AppendRow();
  list.SetCell(row, result_column::kName, title);
  list.SetCell(row, result_column::kSource, Gbk("源"));
  list.SetCell(row, result_column::kPlayText, online + "$$$" + files);
  list.SelectRow(row);
  // Without a poster the details and the episodes follow at once.
  details.ShowTitleDetails();
}

}  // namespace mm::test
