/*
 * Table test of PlayTextToAnsi, which turns UTF-8 text of label$address entries, separated by # or
 * line breaks, into the program's code page. Where code page 936 lacks a character, the rows
 * expect its UTF-8 bytes percent-encoded inside an address and ? inside a label.
 */
#include "search/play_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/encoding.h"

namespace mm {
namespace {

using namespace std::string_literals;

// Written in UTF-8; the expected program text is made with Gbk(), where "%.." stays as it is.
TEST(PlayTextTest, AddressesKeepWhatCodePage936Lacks) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"plain text unchanged", "第01集$http://v/1.m3u8#第02集$http://v/2.m3u8",
       "第01集$http://v/1.m3u8#第02集$http://v/2.m3u8"},
      {"Hangul in an address", "第01集$http://v/한국/1.m3u8", "第01集$http://v/%ED%95%9C%EA%B5%AD/1.m3u8"},
      {"emoji and ñ in an address", "EP1$http://v/\xF0\x9F\x98\x80/ñ.m3u8",
       "EP1$http://v/%F0%9F%98%80/%C3%B1.m3u8"},
      {"Chinese in an address stays text", "第01集$http://v/中文/1.m3u8", "第01集$http://v/中文/1.m3u8"},
      {"labels keep ?", "한국 01$http://v/1#\xF0\x9F\x98\x80 02$http://v/2", "?? 01$http://v/1#? 02$http://v/2"},
      {"the address ends at #", "A$http://v/한#한$u", "A$http://v/%ED%95%9C#?$u"},
      {"the address ends at a line break", "A$http://v/한\n한$u\r한", "A$http://v/%ED%95%9C\n?$u\r?"},
      {"a group starts with a label", "A$u/한$$$한$s/한", "A$u/%ED%95%9C$$$?$s/%ED%95%9C"},
      {"after the last $ of an episode", "A$x$한", "A$x$%ED%95%9C"},
      {"four dollars: the fourth starts an address", "A$$$$한", "A$$$$%ED%95%9C"},
      {"ill-formed bytes in an address keep their bytes", "A$u\xFF", "A$u%FF"},
      {"ill-formed bytes in a label give ?", "A\xFF$u", "A?$u"},
      {"euro sign stays one byte", "HD 5€$http://v/1.m3u8?p=5€", "HD 5€$http://v/1.m3u8?p=5€"},
      {"ends at the first zero byte", "A$u/한\0/b"s, "A$u/%ED%95%9C"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The expected text goes through Gbk, so Chinese characters are compared in their code page
    // 936 bytes, while %.. sequences stay plain ASCII.
    EXPECT_EQ(PlayTextToAnsi(row.utf8), Gbk(row.expected));
  }
}

}  // namespace
}  // namespace mm
