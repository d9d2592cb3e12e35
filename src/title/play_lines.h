#pragma once
// A title's play lines: the groups of its play text ("$$$" between them), each a line the user
// may choose for the file address box, named by the catalogue's vod_play_from ("ffm3u8$$$
// lzm3u8") when its names match the groups one to one, else "线路 1", "线路 2", ....

#include <string>
#include <vector>

namespace mm {

struct PlayLine {
  std::string name;  // program text
  int group = 0;     // the group's place in the play text, from 0
  bool operator==(const PlayLine&) const = default;
};

// The play text's groups in order; a text without "$$$" is one group.
std::vector<std::string> PlayGroups(const std::string& playText);

// Every group that holds something, named. `playFrom` is the row's names cell.
std::vector<PlayLine> PlayLinesOf(const std::string& playText, const std::string& playFrom);

// The line chosen when a title opens: the last group, the file group the program always used;
// -1 when that group is empty (the file address box stays empty, as it always did).
int DefaultPlayLine(const std::vector<PlayLine>& lines, const std::string& playText);

}  // namespace mm
