// A title's play lines: named from vod_play_from when the names match the groups, numbered
// otherwise; the file group chosen when a title opens; and a line chosen later writes the file
// list anew, keeps the episode shown when it can and fills the file address box.
#include "title/play_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_form.h"
#include "support/scoped_program_directory.h"
#include "title/episode_list.h"
#include "util/encoding.h"
#include "util/text_file_reader.h"

namespace mm {
namespace {

TEST(PlayLinesTest, NamedWhenTheNamesMatchTheGroupsElseNumbered) {
  struct Row {
    const char* name;
    std::string playText, playFrom;
    std::vector<std::pair<std::string, int>> lines;  // name (UTF-8), group
    int chosen;
  };
  const std::vector<Row> rows = {
      {"names match", "a$1$$$b$2$$$c$3", "ffm3u8$$$lzm3u8$$$youku", {{"ffm3u8", 0}, {"lzm3u8", 1}, {"youku", 2}}, 2},
      {"Chinese names", "a$1$$$b$2", "高清$$$极速", {{"高清", 0}, {"极速", 1}}, 1},
      {"no names", "a$1$$$b$2", "", {{"线路 1", 0}, {"线路 2", 1}}, 1},
      {"more names than groups", "a$1$$$b$2", "x$$$y$$$z", {{"线路 1", 0}, {"线路 2", 1}}, 1},
      {"fewer names than groups", "a$1$$$b$2$$$c$3", "x$$$y", {{"线路 1", 0}, {"线路 2", 1}, {"线路 3", 2}}, 2},
      {"a blank name", "a$1$$$b$2", "x$$$ ", {{"线路 1", 0}, {"线路 2", 1}}, 1},
      {"names trimmed", "a$1$$$b$2", " x $$$y", {{"x", 0}, {"y", 1}}, 1},
      {"one group", "a$1#b$2", "m3u8", {{"m3u8", 0}}, 0},
      {"an empty group between", "a$1$$$$$$c$3", "x$$$y$$$z", {{"x", 0}, {"z", 2}}, 1},
      {"an empty last group: none chosen", "a$1$$$", "x$$$y", {{"x", 0}}, -1},
      {"only separators", "$$$", "", {}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<PlayLine> expected;
    for (const auto& [name, group] : row.lines) expected.push_back({Gbk(name), group});
    const std::vector<PlayLine> lines = PlayLinesOf(Gbk(row.playText), Gbk(row.playFrom));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(DefaultPlayLine(lines, Gbk(row.playText)), row.chosen);
  }
}

class PlayLineChoiceTest : public ::testing::Test {
 protected:
  std::string FileList() { return ReadTextFile(StreamEpisodeFile()); }
  void Choose(int line) {
    form_.组合框3().SetCurrentIndex(line);
    count_ = SelectPlayLine(form_, text_);
  }
  test::ScopedProgramDirectory dir_;
  test::MemoryForm form_;
  // Three lines: the online pages (3 episodes), a line of 3 and a line of 2.
  std::string text_ = Gbk("第01集$http://w/1#第02集$http://w/2#第03集$http://w/3$$$"
                          "第01集$http://a/1.m3u8#第02集$http://a/2.m3u8#第03集$http://a/3.m3u8$$$"
                          "第01集$http://b/1.m3u8#第02集$http://b/2.m3u8");
  int count_ = 0;
};

TEST_F(PlayLineChoiceTest, ALineChosenWritesTheFileListAndKeepsTheEpisode) {
  ASSERT_EQ(LoadEpisodes(form_, text_, Gbk("web$$$ffm3u8$$$lzm3u8")), 2) << "the file group counts, as ever";
  ASSERT_EQ(form_.组合框3().ItemCount(), 3);
  EXPECT_EQ(form_.组合框3().ItemText(1), "ffm3u8");
  EXPECT_EQ(form_.组合框3().CurrentIndex(), 2) << "the file group, as ever";
  EXPECT_EQ(form_.编辑框3().Text(), "http://b/1.m3u8");

  // Line 2 (ffm3u8): all three episodes now; the episode shown stays.
  form_.组合框1().SetCurrentIndex(1);
  SelectEpisode(form_);
  Choose(1);
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(FileList(), Gbk("第01集$http://a/1.m3u8\r\n02集$http://a/2.m3u8\r\n03集$http://a/3.m3u8"));
  EXPECT_EQ(form_.组合框1().ItemCount(), 3);
  EXPECT_EQ(form_.组合框1().CurrentIndex(), 1);
  EXPECT_EQ(form_.编辑框3().Text(), "http://a/2.m3u8");
  EXPECT_EQ(form_.编辑框2().Text(), "http://w/2");

  // Episode 3 shown, then back to the line of two: its last episode, in a box of three (the
  // online group has three).
  form_.组合框1().SetCurrentIndex(2);
  SelectEpisode(form_);
  Choose(2);
  EXPECT_EQ(form_.组合框1().ItemCount(), 3);
  EXPECT_EQ(form_.组合框1().CurrentIndex(), 1) << "the line has no episode 3: its last";
  EXPECT_EQ(form_.编辑框3().Text(), "http://b/2.m3u8");
}

TEST_F(PlayLineChoiceTest, ASingleEpisodeTitleTakesTheChosenLinesAddress) {
  text_ = Gbk("第01集$http://w/1$$$第01集$http://a/1.m3u8$$$第01集$http://b/1.m3u8");
  ASSERT_EQ(LoadEpisodes(form_, text_, ""), 1);
  EXPECT_EQ(form_.编辑框3().Text(), "http://b/1.m3u8");
  Choose(1);
  EXPECT_EQ(count_, 1);
  EXPECT_FALSE(form_.组合框1().IsVisible());
  EXPECT_EQ(form_.编辑框3().Text(), "http://a/1.m3u8");
  EXPECT_EQ(form_.编辑框2().Text(), "http://w/1");
  EXPECT_EQ(EpisodeAddress(ReadEpisodeLine(StreamEpisodeFile(), 1)), "http://a/1.m3u8");
}

TEST_F(PlayLineChoiceTest, NothingChosenChangesNothing) {
  ASSERT_EQ(LoadEpisodes(form_, text_, ""), 2);
  const std::string before = FileList();
  form_.组合框3().SetCurrentIndex(-1);
  EXPECT_EQ(SelectPlayLine(form_, text_), 0);
  EXPECT_EQ(SelectPlayLine(form_, ""), 0) << "another title's text";
  EXPECT_EQ(FileList(), before);
}

}  // namespace
}  // namespace mm
