/*
 * Checks the conversions between UTF-8, program text in code page 936, and UTF-16 held as bytes in
 * a std::string. Most tests are tables of named rows run under SCOPED_TRACE, so a failing row
 * names itself. The direct table conversions Utf8ToAnsi and AnsiToUtf8 are compared against the
 * round trip through MultiByteToWide and WideToMultiByte. One test pins down the single block
 * where the Windows and glibc tables for code page 936 differ. Rows use the s literal suffix
 * wherever a zero byte must stay in the string, since a plain literal would end at that byte.
 */
#include "util/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace mm {
namespace {

using namespace std::string_literals;

// The code-page-936 bytes are written out, not made with Gbk(), which is the conversion under
// test.
const std::string kTouPingSheBeiGbk = "\xCD\xB6\xC6\xC1\xC9\xE8\xB1\xB8";  // 投屏设备

// How many question marks an ill-formed piece yields depends on its kind. A sequence cut off after
// its lead byte counts as one piece and gives one ?. An overlong form or an encoded surrogate
// gives one ? per byte. Nothing after the first zero byte is read.
TEST(EncodingTest, Utf8ToAnsi) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"empty gives empty", "", ""},
      {"ASCII unchanged", "abc 123", "abc 123"},
      {"Chinese", "投屏设备", kTouPingSheBeiGbk},
      {"Chinese between ASCII", "a投屏设备b", "a" + kTouPingSheBeiGbk + "b"},
      {"character with a | trail byte", "東|", "\x96\x7C|"},
      {"euro sign", "€", "\x80"},
      {"emoji gives one ?", "a\xF0\x9F\x98\x80" "b", "a?b"},
      {"0xFF inside ASCII gives ?", "ab\xFF" "cd", "ab?cd"},
      {"byte-order mark gives one ?", "\xEF\xBB\xBF" "abc", "?abc"},
      {"input ends at the first zero byte", "ab\0cd"s, "ab"},
      {"zero byte first gives empty", "\0ab"s, ""},
      {"broken-off sequence gives one ?", "a\xE6\x8A" "b", "a?b"},
      {"lone continuation byte", "a\x80" "b", "a?b"},
      {"overlong form, one ? per byte", "\xC0\xAF", "??"},
      {"encoded surrogate, one ? per byte", "\xED\xA0\x80", "???"},
      {"sequence cut off at the end", "ab\xE6", "ab?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8ToAnsi(row.utf8), row.expected);
  }
}

// Percent-encoded, a character code page 936 lacks keeps its UTF-8 bytes, as a browser sends
// them in an address; an ill-formed piece keeps its own bytes. Everything else is converted
// as Utf8ToAnsi converts it.
TEST(EncodingTest, Utf8AsAnsiPercentEncoded) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"ASCII unchanged, percent sign too", "a/b?c=%20", "a/b?c=%20"},
      {"Chinese converted", "投屏设备", kTouPingSheBeiGbk},
      {"Hangul", "/한국/1.m3u8", "/%ED%95%9C%EA%B5%AD/1.m3u8"},
      {"emoji", "a\xF0\x9F\x98\x80" "b", "a%F0%9F%98%80b"},
      {"n with tilde", "espa\xC3\xB1" "a", "espa%C3%B1a"},
      {"euro sign stays one byte", "5€", "5\x80"},
      {"stray byte keeps itself", "a\xFF" "b", "a%FFb"},
      {"broken-off sequence keeps its bytes", "a\xE6\x8A" "b", "a%E6%8Ab"},
      {"zero byte stays", "a\0b"s, "a\0b"s},
      {"only unmapped characters", "\xED\x95\x9C\xED\x95\x9C\xED\x95\x9C", "%ED%95%9C%ED%95%9C%ED%95%9C"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from "x" shows that AppendUtf8AsAnsi appends to what the string already holds and
    // never clears it.
    std::string out = "x";
    AppendUtf8AsAnsi(out, row.utf8, Unmappable::kPercentEncoded);
    EXPECT_EQ(out, "x" + row.expected);
    std::string marked;
    // In question-mark mode the append must equal Utf8ToAnsi. The exception is input holding a
    // zero byte: Utf8ToAnsi stops there while the append keeps the byte, so for that row the
    // expected text is the input itself.
    AppendUtf8AsAnsi(marked, row.utf8, Unmappable::kQuestionMark);
    EXPECT_EQ(marked, row.utf8.find('\0') == std::string::npos ? Utf8ToAnsi(row.utf8) : row.utf8);
  }
}

// MultiByteToWide returns UTF-16 as two bytes per unit, closed by one zero unit unless the result
// is empty. It stops at the first zero byte of its input. A byte that does not decode becomes one
// U+FFFD unit without swallowing the ASCII byte after it.
TEST(EncodingTest, MultiByteToWide) {
  struct Row {
    const char* name;
    std::string bytes;
    CodePage codePage;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"empty gives empty, no terminator", "", CodePage::Utf8, ""},
      {"zero byte first gives empty", "\0a"s, CodePage::Utf8, ""},
      {"ASCII", "A", CodePage::Utf8, "A\0\0\0"s},
      {"one zero unit ends the result", "投", CodePage::Utf8, "\x95\x62\0\0"s},
      {"ends at the first zero byte", "A\0B"s, CodePage::Utf8, "A\0\0\0"s},
      {"emoji as a surrogate pair", "\xF0\x9F\x98\x80", CodePage::Utf8,
       "\x3D\xD8\x00\xDE\0\0"s},
      {"invalid UTF-8 gives U+FFFD", "\xFF", CodePage::Utf8, "\xFD\xFF\0\0"s},
      {"code page 936 character", "\xCD\xB6", CodePage::Gbk, "\x95\x62\0\0"s},
      {"code page 936 euro", "\x80", CodePage::Gbk, "\xAC\x20\0\0"s},
      {"code page 936 stray 0xFF keeps the ASCII after it", "\xFF" "A", CodePage::Gbk,
       "\xFD\xFF" "A\0\0\0"s},
      {"code page 936 lone lead byte at the end", "A\x81", CodePage::Gbk,
       "A\0\xFD\xFF\0\0"s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MultiByteToWide(row.bytes, row.codePage), row.expected);
  }
}

// WideToMultiByte reads its input two bytes at a time and stops at the first whole zero unit; a
// zero byte inside a unit does not stop it. It drops an odd last byte, adds no terminator, and
// gives one ? for each unit or pair code page 936 cannot hold.
TEST(EncodingTest, WideToMultiByte) {
  struct Row {
    const char* name;
    std::string wide;
    CodePage codePage;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"empty gives empty", "", CodePage::Gbk, ""},
      {"no terminator in the result", "\x95\x62", CodePage::Gbk, "\xCD\xB6"},
      {"terminated input", "\x95\x62\0\0"s, CodePage::Gbk, "\xCD\xB6"},
      {"ends at the first zero unit", "\x95\x62\0\0" "A\0"s, CodePage::Gbk, "\xCD\xB6"},
      {"zero byte inside a unit is no terminator", "\x00\x4E"s, CodePage::Gbk, "\xD2\xBB"},
      {"odd last byte dropped", "A\0B"s, CodePage::Gbk, "A"},
      {"U+FFFD gives ?", "\xFD\xFF", CodePage::Gbk, "?"},
      {"byte-order mark gives ?", "\xFF\xFE" "A\0"s, CodePage::Gbk, "?A"},
      {"emoji gives one ?", "\x3D\xD8\x00\xDE" "A\0"s, CodePage::Gbk, "?A"},
      {"lone high surrogate gives ?", "\x3D\xD8" "A\0"s, CodePage::Gbk, "?A"},
      {"UTF-8 output", "\x95\x62", CodePage::Utf8, "投"},
      {"UTF-8 output of an emoji", "\x3D\xD8\x00\xDE"s, CodePage::Utf8, "\xF0\x9F\x98\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WideToMultiByte(row.wide, row.codePage), row.expected);
  }
}

// A trail byte equal to the ASCII backslash stays inside its two-byte character, so no stray
// backslash is split off.
TEST(EncodingTest, AnsiToUtf8) {
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"empty", "", ""},
      {"ASCII", "abc", "abc"},
      {"Chinese", kTouPingSheBeiGbk, "投屏设备"},
      {"character with a \\ trail byte", "\x9C\x5C\\", "淺\\"},
      {"stray 0xFF becomes U+FFFD and keeps the ASCII", "\xFF" "a", "\xEF\xBF\xBD" "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AnsiToUtf8(row.text), row.expected);
  }
}

// The two platforms' tables of code page 936 differ in one block: the 2,149 two-byte codes
// that GBK leaves to user definition (AAA1-AFFE, F8A1-FEFE, A140-A7A0) or empty (cells of rows
// A2-A9, D7 and FE) are the private-use characters
// U+E000 to U+E864 in Windows' table, as Microsoft's code page 936 has always mapped them, and
// unassigned in glibc's. Windows therefore reads them as those characters and writes them back,
// where Linux reads U+FFFD and writes "?". Nothing else differs, either way.
TEST(EncodingTest, UserDefinedCodesAreTheOnlyDifferenceBetweenThePlatformTables) {
#ifdef _WIN32
  const bool windows = true;
#else
  const bool windows = false;
#endif
  struct Row {
    const char* name;
    std::string gbk;
    std::string utf8OnWindows;
  };
  const std::vector<Row> rows = {
      {"first user-defined code", "\xAA\xA1", "\xEE\x80\x80"},                   // U+E000
      {"last user-defined code of the high block", "\xFE\xFE", "\xEE\x93\x85"},  // U+E4C5
      {"first of the low block", "\xA1\x40", "\xEE\x93\x86"},                    // U+E4C6
      {"an empty cell in a symbol row", "\xA2\xAB", "\xEE\x9D\xA6"},             // U+E766
      {"an empty cell after the last hanzi of row D7", "\xD7\xFA", "\xEE\xA0\x90"},  // U+E810
      {"an empty cell of row FE", "\xFE\x50", "\xEE\xA0\x95"},                   // U+E815
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each user-defined code reads as its private-use character on Windows and as U+FFFD on Linux.
    // Written back, Windows restores the two bytes, while Linux gives a single ?.
    EXPECT_EQ(AnsiToUtf8(row.gbk), windows ? row.utf8OnWindows : "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToAnsi(row.utf8OnWindows), windows ? row.gbk : "?");
  }
  // Counts the two-byte codes, lead 0x81-0xFE by trail 0x40-0xFE, that read as exactly one
  // private-use character. The range U+E000-U+F8FF is the whole private-use area, so any mapping
  // beyond the 2,149 named above would change the count.
  int privateUse = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      std::string utf8 = AnsiToUtf8(std::string{static_cast<char>(lead), static_cast<char>(trail)});
      std::uint32_t cp = 0;
      // The sequence length must equal the whole result, so a code that reads as more than one
      // character is not counted.
      if (Utf8SequenceLength(utf8, 0, cp) == utf8.size() && cp >= 0xE000 && cp <= 0xF8FF) ++privateUse;
    }
  }
  EXPECT_EQ(privateUse, windows ? 2149 : 0);
}

// Utf8ToAnsi and AnsiToUtf8 go straight between UTF-8 and code page 936 by table; they must
// give exactly what the conversion through UTF-16, iconv all the way, gives.
std::string ThroughUtf16(std::string_view bytes, CodePage from, CodePage to) {
  // Both steps stop at the first zero byte or zero unit, which is why the random inputs below
  // leave zero bytes out.
  return WideToMultiByte(MultiByteToWide(bytes, from), to);
}

// Compares both directions on several kinds of input. These are every scalar value of the Basic
// Multilingual Plane and a sample of the higher planes, each alone and mixed with a broken-off
// sequence. Then every code page 936 input with a high lead byte, as one or two bytes. Finally,
// random mixtures.
TEST(EncodingTest, DirectConversionsMatchTheRoundTripThroughUtf16) {
  // Only the first ten differing inputs are kept, enough to show where the two paths part without
  // flooding the report.
  std::vector<std::string> differ;
  auto check = [&](const std::string& input, bool fromUtf8) {
    std::string direct = fromUtf8 ? Utf8ToAnsi(input) : AnsiToUtf8(input);
    std::string reference = fromUtf8 ? ThroughUtf16(input, CodePage::Utf8, CodePage::Gbk)
                                     : ThroughUtf16(input, CodePage::Gbk, CodePage::Utf8);
    if (direct != reference && differ.size() < 10) differ.push_back((fromUtf8 ? "utf8 " : "gbk ") + input);
  };
  std::string everything;
  // The step is 1 below 0x10000 and 0x3FF above it, so the supplementary planes are sampled
  // (0x10000, 0x103FF, 0x107FE, ...) rather than walked in full. Counting starts at 1 because a
  // zero would end the input.
  for (std::uint32_t cp = 1; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 0x3FF) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    AppendUtf8(utf8, cp);
    check(utf8, true);
    // Puts the value after ASCII and again after a cut-off sequence, so recovery after an
    // ill-formed piece is compared too.
    check("a" + utf8 + "\xE6\x8A" + utf8, true);
    everything += utf8;
  }
  // All values joined in one string test long input and every boundary between neighbouring
  // characters.
  check(everything, true);
  // Trail bytes start at 0x01 because a zero trail would end the round trip. The lone lead byte
  // checked after each row is a two-byte code cut off at the end.
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0x01; trail <= 0xFF; ++trail) {
      check({static_cast<char>(lead), static_cast<char>(trail)}, false);
    }
    check({static_cast<char>(lead)}, false);
  }
  // Random mixtures of ASCII, high bytes and well-formed sequences, without zero bytes (the
  // round trip stops there, AnsiToUtf8 does not).
  std::mt19937 random(936);
  for (int n = 0; n < 3000; ++n) {
    std::string bytes;
    int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      switch (random() % 4) {
        case 0: bytes += static_cast<char>(1 + random() % 0x7F); break;
        case 1: bytes += static_cast<char>(0x80 + random() % 0x80); break;
        // Half of the draws append a well-formed sequence for a value from U+0080 to U+FFFF, so
        // multi-byte UTF-8 sits next to stray high bytes.
        default: AppendUtf8(bytes, 0x80 + random() % 0xFF80); break;
      }
    }
    if (bytes.find('\0') != std::string::npos) continue;
    check(bytes, true);
    check(bytes, false);
  }
  // The streamed message is only built when the expectation fails, and then the list holds at
  // least one entry for front() to read.
  EXPECT_TRUE(differ.empty()) << differ.size() << " inputs differ, the first: " << differ.front();
}

// IsValidUtf8 refuses overlong forms, encoded surrogates, values above U+10FFFF and cut-off
// sequences. It accepts a byte-order mark as an ordinary character, so code page 936 text fails
// it.
TEST(EncodingTest, IsValidUtf8) {
  struct Row {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const std::vector<Row> rows = {
      {"empty", "", true},
      {"ASCII", "abc", true},
      {"Chinese", "投屏设备", true},
      {"byte-order mark", "\xEF\xBB\xBF", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"0xFF", "a\xFF", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte form", "\xE0\x80\xAF", false},
      {"encoded surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut off at the end", "\xE6\x8A", false},
      {"code page 936 text", kTouPingSheBeiGbk, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsValidUtf8(row.bytes), row.valid);
  }
}

}  // namespace
}  // namespace mm
