// The user's small files: read whole with a cap, telling "not there" from "not readable",
// replaced atomically through a temporary file of their own, changed under the lock on the
// file as it is at that moment, and set aside rather than lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/temporary_directory.h"
#include "util/small_file.h"

namespace mm::test {
namespace {

using State = SmallFileContent::State;

// Reads the file's raw bytes through a binary stream, so the checks see exactly what reached the
// disk rather than what the code under test would report.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names are sorted because directory_iterator gives entries in no set order; the tests compare
// against sorted lists.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SmallFileTest, ReadingTellsMissingFromUnreadable) {
  TemporaryDirectory folder;
  ASSERT_TRUE(folder.WriteFile("small", "abc"));
  // 101 bytes is one more than the cap of 100 used below, so this file must come back as TooLarge
  // with no bytes rather than cut short.
  ASSERT_TRUE(folder.WriteFile("large", std::string(101, 'x')));
  // A directory exists but cannot be read as a file, which is what must make it Unreadable and not
  // Missing.
  std::filesystem::create_directory(folder.Path() / "folder");
  const struct {
    const char* name;
    State state;
    std::string bytes;
  } rows[] = {
      {"small", State::Read, "abc"},
      {"large", State::TooLarge, ""},
      {"missing", State::Missing, ""},
      {"folder", State::Unreadable, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SmallFileContent content = ReadSmallFileContent(folder.Path() / row.name, 100);
    EXPECT_EQ(content.state, row.state);
    EXPECT_EQ(content.bytes, row.bytes);
    // ReadSmallFile has to give a value in exactly the rows where the detailed read reports Read,
    // so the two entry points agree on every case.
    EXPECT_EQ(ReadSmallFile(folder.Path() / row.name, 100).has_value(), row.state == State::Read);
  }
}

TEST(SmallFileTest, ReplacingLeavesTheNewFileAlone) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "state" / "resume.txt";
  // The "state" folder does not exist yet, so this first replacement succeeds only if the parent
  // folder is created as well.
  ASSERT_TRUE(ReplaceFileAtomically(file, "one"));
  ASSERT_TRUE(ReplaceFileAtomically(file, "two"));
  EXPECT_EQ(ReadAll(file), "two");
  // Only the target may be left in the folder: the temporary file used for the swap must be gone
  // after each replacement.
  EXPECT_EQ(Names(file.parent_path()), std::vector<std::string>{"resume.txt"});
  ASSERT_TRUE(folder.WriteFile("plain", ""));
  EXPECT_FALSE(ReplaceFileAtomically(folder.Path() / "plain" / "resume.txt", "x")) << "a file where the folder goes";
}

TEST(SmallFileTest, AChangeSeesTheFileAsItIsNow) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "settings.ini";
  std::vector<State> seen;
  auto append = [&](std::string more) {
    // The callback gets the content as read at the time of the change and returns the new bytes,
    // or nullopt to leave the file as it is; `more` is captured by value.
    return ChangeSharedSmallFile(file, 100, [&, more](const SmallFileContent& now) -> std::optional<std::string> {
      seen.push_back(now.state);
      return now.bytes + more;
    });
  };
  EXPECT_TRUE(append("a"));
  EXPECT_TRUE(append("b"));
  EXPECT_EQ(ReadAll(file), "ab");
  // The first change sees Missing because the file did not exist yet, and the second sees Read
  // with "a", so each change builds on the current content.
  EXPECT_EQ(seen, (std::vector<State>{State::Missing, State::Read}));
  EXPECT_TRUE(ChangeSharedSmallFile(file, 100, [](const SmallFileContent&) { return std::nullopt; }));
  EXPECT_EQ(ReadSharedSmallFile(file, 100).bytes, "ab") << "nothing leaves it as it is";
  // The lock file beside the target remains after the changes, and nothing else is left in the
  // folder.
  EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"settings.ini", "settings.ini.lock"}));
}

TEST(SmallFileTest, SetAsideUnderAFreeName) {
  TemporaryDirectory folder;
  const auto file = folder.Path() / "resume.txt";
  for (const char* bytes : {"first", "second"}) {
    ASSERT_TRUE(folder.WriteFile("resume.txt", bytes));
    // Each pass writes the file anew, so the second call has to pick a name while the first aside
    // name is already taken.
    EXPECT_TRUE(SetFileAside(file));
  }
  EXPECT_FALSE(SetFileAside(file)) << "nothing there";
  // The first aside name is taken by then, so the second file gets ".1" added, and "resume.txt"
  // itself no longer exists.
  EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"resume.txt.unreadable", "resume.txt.unreadable.1"}));
  EXPECT_EQ(ReadAll(folder.Path() / "resume.txt.unreadable"), "first");
  EXPECT_EQ(ReadAll(folder.Path() / "resume.txt.unreadable.1"), "second");
}

TEST(SmallFileTest, LinesAsBytes) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string_view> lines;
  } rows[] = {
      {"empty", "", {}},
      {"one without a line end", "a", {"a"}},
      {"one with a line end", "a\n", {"a"}},
      {"an empty line between", "a\n\nb", {"a", "", "b"}},
      {"carriage returns stay", "a\r\nb\r\n", {"a\r", "b\r"}},
      {"a lead byte before the line end", "\x81\nb", {"\x81", "b"}},
  };
  // Lines are split on LF alone: a final LF adds no empty line, CR bytes stay at line ends, and a
  // high byte just before LF does not hide the line end.
  for (const auto& row : rows) EXPECT_EQ(FileLines(row.bytes), row.lines) << row.name;
}

}  // namespace
}  // namespace mm::test
