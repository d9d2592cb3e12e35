/*
 * Tests how the sites' configuration file is found and read: which of two folders is searched
 * first, and how the count, the parse prefix and the numbered site lines come out of code-page-936
 * or UTF-8 bytes. They also check that damaged, binary or huge files give empty or partial values
 * instead of failing. Each test gets a fresh program directory from the fixture and writes the
 * file through WriteGbkIni or WriteRawIni. It then calls SourceConfigPath, ReadSourceCount,
 * ReadParsePrefix or ReadSourceSite, which read the file again at every call. Table-driven tests
 * overwrite the same file for each row.
 */
#include "config/source_config.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/scoped_program_directory.h"
#include "util/encoding.h"
#include "util/ini_file.h"

namespace mm {
namespace {

using namespace std::string_literals;

// The configuration file's name on disk: the UTF-8 bytes of the Chinese name.
// UTF-8 by type, so the file name is the same on Windows, where a narrow path means the ANSI code page.
const char8_t* const kIniName = u8"源站配置.ini";

// Points the program directory at a fresh temporary directory for one test.
class SourceConfigTest : public ::testing::Test {
 protected:
  // Writes the file as the user's editor would save it in code page 936; `utf8` is the content
  // written in this source file's UTF-8.
  void WriteGbkIni(const std::string& utf8) { ASSERT_TRUE(dir_.WriteFile(kIniName, Gbk(utf8))); }
  // Writes the bytes unconverted, for cases whose exact bytes matter: lone trail bytes, a
  // byte-order mark, binary garbage.
  void WriteRawIni(const std::string& bytes) { ASSERT_TRUE(dir_.WriteFile(kIniName, bytes)); }

  // Both the folder beside the program (Path) and the user's configuration folder
  // (User().ConfigFolder()) come from this member, so every file a test touches lies under it.
  test::ScopedProgramDirectory dir_;
};

// The file beside the executable wins, so a portable folder behaves as before; without one,
// the user's configuration folder is read.
TEST_F(SourceConfigTest, FileBesideTheProgramComesBeforeTheUsersFolder) {
  const std::filesystem::path beside = dir_.Path() / kIniName;
  const std::filesystem::path user = dir_.User().ConfigFolder() / kIniName;
  struct Row {
    const char* name;
    bool besideExists, userExists;
    std::filesystem::path expected;
    // The two files differ only in their count, so the count read tells which file was used.
    int count;  // 1 from the file beside, 2 from the user's
  };
  const std::vector<Row> rows = {
      {"beside only", true, false, beside, 1},
      {"both", true, true, beside, 1},
      {"user's only", false, true, user, 2},
      {"neither: where the user should put it", false, false, user, 0},
  };
  // Created once before the loop; rows only remove and rewrite the files inside it.
  std::filesystem::create_directories(user.parent_path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both files are removed first so that each row sees only the files it writes itself; removing
    // a file that is not there just returns false.
    std::filesystem::remove(beside);
    std::filesystem::remove(user);
    if (row.besideExists) WriteGbkIni("[源站配置]\n数量=1\n");
    if (row.userExists) {
      ASSERT_TRUE(test::TemporaryDirectory::WriteFileAt(user, Gbk("[源站配置]\n数量=2\n")));
    }
    // In the row with neither file, the path still names the user's folder, where a new file
    // belongs, while the count reads 0.
    EXPECT_EQ(SourceConfigPath(), row.expected);
    EXPECT_EQ(ReadSourceCount(), row.count);
  }
}

// A folder of that name beside the program is no configuration file.
TEST_F(SourceConfigTest, FolderBesideTheProgramIsPassedOver) {
  // A directory carrying the file's name must not count as the file beside the program, so the
  // search falls through to the user's folder.
  std::filesystem::create_directory(dir_.Path() / kIniName);
  EXPECT_EQ(SourceConfigPath(), dir_.User().ConfigFolder() / kIniName);
}

// The example that is installed with the program reads as it says.
TEST_F(SourceConfigTest, InstalledExampleReads) {
  // MUMIAN_DATA_DIR comes from the build. The example is copied into the user's folder and nothing
  // is beside the program, so the search finds the copy.
  const std::filesystem::path example = std::filesystem::path(MUMIAN_DATA_DIR) / kIniName;
  std::filesystem::create_directories(dir_.User().ConfigFolder());
  std::filesystem::copy_file(example, dir_.User().ConfigFolder() / kIniName);
  EXPECT_EQ(ReadSourceCount(), 2);
  EXPECT_EQ(ReadParsePrefix(), "https://parse.example/?url=");
  const SourceSite first = ReadSourceSite(1);
  EXPECT_EQ(first.queryPrefix, "https://site-one.example/api.php/provide/vod/?ac=detail&wd=");
  EXPECT_EQ(first.displayName, Gbk("站点一"));
  EXPECT_EQ(ReadSourceSite(2).displayName, Gbk("站点二"));
}

TEST_F(SourceConfigTest, SplitsSourceLines) {
  // A splitter that scans byte by byte would cut this character at its second byte; the rows using
  // it check that the bar is sought only between characters.
  const std::string dong = "\x96\x7C";  // 東: its second byte is "|"
  struct Row {
    const char* name;
    std::string line;  // code page 936
    std::string queryPrefix;
    std::string displayName;
  };
  const std::vector<Row> rows = {
      {"prefix and name", Gbk("http://a/api.php?wd=|甲站"), "http://a/api.php?wd=", Gbk("甲站")},
      {"three fields keep the first and the last", "http://a/?wd=|mid|Name", "http://a/?wd=",
       "Name"},
      {"line ending in a bar has no name", "http://a/?wd=|", "http://a/?wd=", ""},
      {"line beginning with a bar has no prefix", "|Name", "", "Name"},
      {"line without a bar gives two empty fields", "http://a/?wd=", "", ""},
      {"empty line", "", "", ""},
      {"trail byte | in the prefix is no separator", "http://a/?wd=" + dong + "|N",
       "http://a/?wd=" + dong, "N"},
      {"trail byte | in the name is no separator", "http://a/?wd=|" + dong, "http://a/?wd=",
       dong},
      {"quoted line loses its quotes", "\"http://a/?wd=|N\"", "http://a/?wd=", "N"},
      {"blanks around the line are dropped", "   http://a/?wd=|N   ", "http://a/?wd=", "N"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The header and line ends are fixed, and the row's line is pasted in raw, so a row can hold
    // bytes that are not valid text.
    WriteRawIni(Gbk("[源站]\r\n1=") + row.line + "\r\n");
    SourceSite site = ReadSourceSite(1);
    EXPECT_EQ(site.queryPrefix, row.queryPrefix);
    EXPECT_EQ(site.displayName, row.displayName);
  }
}

TEST_F(SourceConfigTest, ReadsTheCount) {
  struct Row {
    const char* name;
    std::string ini;  // UTF-8 here, saved as code page 936
    int expected;
  };
  // Digits are read up to the first non-digit, so "5个" gives 5. Full-width digits and a full-width
  // blank are accepted, and "-1" is passed through as a negative count.
  const std::vector<Row> rows = {
      {"decimal count", "[源站配置]\n数量=3\n", 3},
      {"full-width digit two", "[源站配置]\n数量=２\n", 2},
      {"full-width blank before the digit", "[源站配置]\n数量=　４\n", 4},
      {"text without digits", "[源站配置]\n数量=三个\n", 0},
      {"digits followed by text", "[源站配置]\n数量=5个\n", 5},
      {"empty value", "[源站配置]\n数量=\n", 0},
      {"negative count", "[源站配置]\n数量=-1\n", -1},
      {"quoted count", "[源站配置]\n数量=\"6\"\n", 6},
      {"missing key", "[源站配置]\n解析地址=http://p/?url=\n", 0},
      {"missing section", "[源站]\n数量=3\n", 0},
      {"count in another section only", "[其他]\n数量=3\n[源站配置]\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteGbkIni(row.ini);
    EXPECT_EQ(ReadSourceCount(), row.expected);
  }
}

TEST_F(SourceConfigTest, GapInTheSourceKeysReadsAsAnEmptyLine) {
  // Key 2 is absent and key 4 lies beyond the count of 3.
  WriteGbkIni(
      "[源站配置]\r\n数量=3\r\n解析地址=http://parse/?url=\r\n"
      "[源站]\r\n1=http://one/?wd=|一号\r\n3=http://three/?wd=|三号\r\n4=http://four/?wd=|四号\r\n");
  ASSERT_EQ(ReadSourceCount(), 3);
  SourceSite first = ReadSourceSite(1);
  // The missing key 2 reads as two empty fields; it is not filled from the next key, so key 3
  // stays at index 3.
  SourceSite second = ReadSourceSite(2);
  SourceSite third = ReadSourceSite(3);
  EXPECT_EQ(first.queryPrefix, "http://one/?wd=");
  EXPECT_EQ(first.displayName, Gbk("一号"));
  EXPECT_EQ(second.queryPrefix, "");
  EXPECT_EQ(second.displayName, "");
  EXPECT_EQ(third.queryPrefix, "http://three/?wd=");
  EXPECT_EQ(third.displayName, Gbk("三号"));
  EXPECT_EQ(ReadParsePrefix(), "http://parse/?url=");
}

TEST_F(SourceConfigTest, MissingFileReadsAsEmpty) {
  EXPECT_EQ(ReadSourceCount(), 0);
  SourceSite site = ReadSourceSite(1);
  EXPECT_EQ(site.queryPrefix, "");
  EXPECT_EQ(site.displayName, "");
  EXPECT_EQ(ReadParsePrefix(), "");
}

TEST_F(SourceConfigTest, MissingParsePrefixIsEmpty) {
  WriteGbkIni("[源站配置]\n数量=1\n[源站]\n1=http://a/?wd=|甲\n");
  EXPECT_EQ(ReadParsePrefix(), "");
}

TEST_F(SourceConfigTest, AnEditTakesEffectAtTheNextCall) {
  WriteGbkIni("[源站配置]\n数量=1\n解析地址=http://old/\n[源站]\n1=http://a/?wd=|甲\n");
  EXPECT_EQ(ReadSourceCount(), 1);
  EXPECT_EQ(ReadParsePrefix(), "http://old/");
  EXPECT_EQ(ReadSourceSite(1).displayName, Gbk("甲"));

  WriteGbkIni("[源站配置]\n数量=2\n解析地址=http://new/\n[源站]\n1=http://b/?wd=|乙\n");
  EXPECT_EQ(ReadSourceCount(), 2);
  EXPECT_EQ(ReadParsePrefix(), "http://new/");
  EXPECT_EQ(ReadSourceSite(1).displayName, Gbk("乙"));

  // Deleting the file makes the next read return 0, which shows no earlier value is kept between
  // calls.
  std::filesystem::remove(SourceConfigPath());
  EXPECT_EQ(ReadSourceCount(), 0);
}

TEST_F(SourceConfigTest, FileSavedAsUtf8) {
  const std::string utf8 =
      "[源站配置]\r\n数量=２\r\n解析地址=http://parse/?url=\r\n"
      "[源站]\r\n1=http://one/?wd=|一号站\r\n2=http://two/?wd=|二号站\r\n";
  struct Row {
    const char* name;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"without byte-order mark", utf8},
      {"with byte-order mark", "\xEF\xBB\xBF" + utf8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteRawIni(row.bytes);
    EXPECT_EQ(ReadSourceCount(), 2);
    EXPECT_EQ(ReadParsePrefix(), "http://parse/?url=");
    SourceSite second = ReadSourceSite(2);
    EXPECT_EQ(second.queryPrefix, "http://two/?wd=");
    // The name read from a UTF-8 file equals the code-page-936 bytes of the same text, so both
    // encodings of the file give the caller the same bytes.
    EXPECT_EQ(second.displayName, Gbk("二号站"));
  }
}

TEST_F(SourceConfigTest, BinaryFileReadsAsEmpty) {
  // A fixed seed gives the same bytes on every run, so a failure can be reproduced.
  std::mt19937 random(20240611);
  std::string bytes(256 * 1024, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  WriteRawIni(bytes);
  EXPECT_EQ(ReadSourceCount(), 0);
  EXPECT_EQ(ReadSourceSite(1).queryPrefix, "");
  EXPECT_EQ(ReadParsePrefix(), "");
}

TEST_F(SourceConfigTest, SectionsAmidBinaryBytesAreStillFound) {
  // The s suffix keeps the zero bytes inside each std::string; a plain literal would end at its
  // first zero.
  WriteRawIni("\0\xFF\xFE\x81garbage\n"s + Gbk("[源站配置]\n数量=2\n") + "\0\0\x80\n"s +
              Gbk("[源站]\n2=http://b/?wd=|乙\n") + "\xFF\0"s);
  EXPECT_EQ(ReadSourceCount(), 2);
  EXPECT_EQ(ReadSourceSite(2).displayName, Gbk("乙"));
}

TEST_F(SourceConfigTest, TenMegabyteLine) {
  const std::string huge(10 * 1024 * 1024, 'x');
  struct Row {
    const char* name;
    std::string bytes;
    int count;
    std::size_t prefixSize;
  };
  // The first row's value passes through a buffer of kIniValueBufferSize bytes, so 10 MiB of x
  // comes back as kIniValueBufferSize - 1 bytes. The second row has no parse key at all, so its
  // prefix is empty, while the count before the huge line is still found. The third row's huge
  // header does not hide the section that follows it.
  const std::vector<Row> rows = {
      {"huge value is cut to the buffer",
       Gbk("[源站配置]\n数量=1\n解析地址=") + huge + Gbk("\n[源站]\n1=http://a/?wd=|甲\n"), 1,
       kIniValueBufferSize - 1},
      {"huge line without any line end", Gbk("[源站配置]\n数量=1\n") + huge, 1, 0},
      {"huge header line", "[" + huge + Gbk("]\n[源站配置]\n数量=1\n"), 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteRawIni(row.bytes);
    EXPECT_EQ(ReadSourceCount(), row.count);
    EXPECT_EQ(ReadParsePrefix().size(), row.prefixSize);
    // The result is ignored; the row only requires that the call finishes.
    ReadSourceSite(1);  // must return, whatever it finds
  }
}

}  // namespace
}  // namespace mm
