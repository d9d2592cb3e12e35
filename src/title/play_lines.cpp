#include "title/play_lines.h"

#include "util/encoding.h"
#include "util/text.h"

namespace mm {

std::vector<std::string> PlayGroups(const std::string& playText) {
  // Every piece counts, an empty last one too: "a$$$" has an empty file group.
  std::vector<std::string> groups;
  std::size_t start = 0;
  for (std::size_t at = playText.find("$$$"); at != std::string::npos; at = playText.find("$$$", start)) {
    groups.push_back(playText.substr(start, at - start));
    start = at + 3;
  }
  groups.push_back(playText.substr(start));
  return groups;
}

std::vector<PlayLine> PlayLinesOf(const std::string& playText, const std::string& playFrom) {
  const std::vector<std::string> groups = PlayGroups(playText);
  std::vector<std::string> names = playFrom.empty() ? std::vector<std::string>() : PlayGroups(playFrom);
  // A name for each group, none of them blank, or none at all: a list that is off by one would
  // put every name on its neighbour's line.
  bool named = names.size() == groups.size();
  for (std::string& name : names) {
    name = Trim(name);
    named = named && !name.empty();
  }
  std::vector<PlayLine> lines;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (Trim(groups[i]).empty()) continue;
    lines.push_back({named ? names[i] : Gbk("线路 ") + std::to_string(i + 1), static_cast<int>(i)});
  }
  return lines;
}

int DefaultPlayLine(const std::vector<PlayLine>& lines, const std::string& playText) {
  const int last = static_cast<int>(PlayGroups(playText).size()) - 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].group == last) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace mm
