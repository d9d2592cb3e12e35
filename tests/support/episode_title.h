#pragma once
// A title with episodes in the window, as opening it from the result list leaves it: one result
// row named `title`, chosen, and the episode box filled with `count` episodes whose file
// addresses `address(n)` gives (the first chosen). For the window tests of both windows.

#include <functional>
#include <string>

#include "form/main_form.h"
#include "title/episode_list.h"
#include "util/encoding.h"

namespace mm::test {

inline void ShowEpisodeTitle(MainForm& form, const std::string& title, int count,
                             const std::function<std::string(int)>& address) {
  ListView& list = form.超级列表框1();
  const int row = list.AppendRow();
  list.SetCell(row, 0, title);
  list.SelectRow(row);
  std::string online, files;
  for (int n = 1; n <= count; ++n) {
    online += (n > 1 ? "#" : "") + Gbk("第") + std::to_string(n) + Gbk("集$u") + std::to_string(n);
    files += (n > 1 ? "#" : "") + Gbk("第") + std::to_string(n) + Gbk("集$") + address(n);
  }
  ResetEpisodes(form);
  LoadEpisodes(form, online + "$$$" + files);
}

}  // namespace mm::test
