#include "download/safe_file_name.h"

#include <gtest/gtest.h>

#include <set>

namespace mm::download {
namespace {

struct NameCase {
  const char* name;
  std::string given;
  std::string safe;
};

class SafeFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileNameTest, BothSystemsAcceptIt) { EXPECT_EQ(SafeFileName(GetParam().given), GetParam().safe); }

// 178 bytes of ASCII, then a three-byte character that would end at byte 181.
std::string LongName() { return std::string(178, 'a') + "\xE9\x9D\x92" + "b"; }

INSTANTIATE_TEST_SUITE_P(
    Names, SafeFileNameTest,
    ::testing::Values(
        NameCase{"Plain", "\xE9\x9D\x92\xE6\x9F\x9A \xE7\xAC\xAC" "01\xE9\x9B\x86", "\xE9\x9D\x92\xE6\x9F\x9A \xE7\xAC\xAC" "01\xE9\x9B\x86"},
        NameCase{"ForbiddenCharacters", "a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        NameCase{"ControlCharacters", std::string("a\tb\nc\x7f") + "d", "a_b_c_d"},
        NameCase{"TrailingDotsAndBlanks", "name. . ", "name"},
        NameCase{"LeadingBlanks", "  name", "name"},
        NameCase{"ReservedName", "CON", "_CON"},
        NameCase{"ReservedNameAnyCaseWithExtension", "nul.ts", "_nul.ts"},
        NameCase{"ReservedNumberedDevice", "Com1", "_Com1"},
        NameCase{"NotReservedLonger", "console", "console"},
        NameCase{"CutOnACharacterBoundary", LongName(), std::string(178, 'a')},
        NameCase{"OnlyDots", "...", "download"},
        NameCase{"Empty", "", "download"},
        NameCase{"IllFormedUtf8", "a\xFF" "b", "a_b"}),
    [](const auto& info) { return std::string(info.param.name); });

// A clash gets the first free number, and the number's room comes out of a long name.
TEST(FreeFilePathTest, ClashesAreNumbered) {
  const std::filesystem::path folder = "videos";
  std::set<std::filesystem::path> taken = {folder / "a.ts", folder / "a (2).ts"};
  auto isTaken = [&](const std::filesystem::path& path) { return taken.count(path) > 0; };
  EXPECT_EQ(FreeFilePath(folder, "a", ".ts", isTaken), folder / "a (3).ts");
  EXPECT_EQ(FreeFilePath(folder, "b", ".ts", isTaken), folder / "b.ts");
  const std::string full(kMaxNameBytes, 'x');
  taken.insert(folder / (full + ".ts"));
  const std::filesystem::path numbered = FreeFilePath(folder, full, ".ts", isTaken);
  EXPECT_EQ(numbered.filename().string(), std::string(kMaxNameBytes - 4, 'x') + " (2).ts");
}

// A Chinese name is the same characters in the path on both systems, never the ANSI code page.
TEST(FreeFilePathTest, PathsKeepTheirCharacters) {
  const std::string name = "\xE9\x9D\x92\xE6\x9F\x9A";
  const std::filesystem::path path = PathFromUtf8(name);
  EXPECT_TRUE(path.u8string() == u8"青柚");
  EXPECT_EQ(Utf8OfPath(path), name);
}

}  // namespace
}  // namespace mm::download
