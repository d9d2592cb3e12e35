#pragma once
// Episode lists: a title's play text cut into an online group and a file (stream) group, one
// episode a line, written to 分集OL.txt and 分集DL.txt, and offered in the episode box (组合框1)
// with the chosen episode's two addresses in 编辑框2 and 编辑框3.
//
// The episode files are the hand-over between loading and selecting: every later selection
// reads them again, so they hold the last activated title's lists, also across restarts.
// Files hold program text (code page 936) with CR LF between lines and none after the last.
//
// Everything here runs on the window thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace mm {

class MainForm;

// "分集OL.txt" and "分集DL.txt" in ProgramDirectory() when the user may write there, else in
// UserStateDirectory() (~/.local/state/mumian), which the first write creates.
std::filesystem::path OnlineEpisodeFile();
std::filesystem::path StreamEpisodeFile();

// Empties the episode box and the line box and writes both episode files empty. Visibility is
// not touched.
void ResetEpisodes(MainForm& form);

// Splits `playText`, writes both episode files and presents the episodes: one episode goes
// straight into the address boxes (a stream address always ends up in the file box), two or
// more fill the episode box and select the first. The line box (组合框3) lists the play lines,
// named from `playFrom` (PlayLinesOf), the file group's chosen. A title without addresses
// shows "获取播放地址失败！" and leaves the boxes and the address boxes as they were. Returns
// the episode count (0 for a title without addresses).
int LoadEpisodes(MainForm& form, const std::string& playText, const std::string& playFrom = {});

// Handler of the line box's item-selected event: 分集DL.txt is written anew from the chosen
// line (with the online group, under the same line rules), the episode box lists the larger
// count of the two and keeps the episode shown when the line has it (else the line's last),
// and the address boxes show it. `playText` is the title's, as LoadEpisodes had it. Returns
// the episode count (0 when nothing is chosen).
int SelectPlayLine(MainForm& form, const std::string& playText);

// Handler of the episode box's item-selected event: the selected episode's addresses from the
// two files into 编辑框2 and 编辑框3.
void SelectEpisode(MainForm& form);

// Line `n` (from 1) of the file at `path`, lines cut at CR LF; empty for a missing file or a
// line that is not there.
std::string ReadEpisodeLine(const std::filesystem::path& path, int n);

// The text after the last "$" of an episode line; empty when it holds none.
std::string EpisodeAddress(std::string_view line);

// Drops one CR LF at the start and one at the end, then every empty line (and a lone LF that
// ends the text).
std::string TidyEpisodeText(std::string_view text);

// LF bytes, plus one for a last line without LF; 0 for the empty text.
int CountLines(std::string_view text);

}  // namespace mm
