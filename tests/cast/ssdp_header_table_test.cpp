/*
 * Checks that SsdpHeaderTable, after Parse of one SSDP datagram, gives header values through Get
 * whatever the letter case of the name. Each case parses into a fresh table and asks for one name.
 * Lines end only at CR LF, a name ends at its first colon, and spaces and full-width blanks around
 * a value are trimmed while tabs are kept. The later of two lines with one name wins, and bytes of
 * 0x80 and above stay as sent while the ASCII letters after them still match in any case. An
 * absent name, and input of any shape, give an empty value.
 */
#include "cast/ssdp_header_table.h"

#include <gtest/gtest.h>

#include "cast/discovery.h"
#include "util/encoding.h"

namespace mm {
namespace {

// One row: the datagram, the name asked for in any spelling of case, and the value expected, empty
// when the name is absent.
struct HeaderCase {
  const char* name;
  std::string message;
  const char* asked;
  std::string expected;
};

TEST(SsdpHeaderTableTest, FindsValuesWhateverTheSpellingOfTheName) {
  const std::string url = "http://192.168.1.20:49152/description.xml";
  const HeaderCase cases[] = {
      {"capitals", "HTTP/1.1 200 OK\r\nLOCATION: " + url + "\r\n\r\n", "location", url},
      {"mixed case", "NOTIFY * HTTP/1.1\r\nLocation: " + url + "\r\n", "LOCATION", url},
      {"lower case, no blank", "HTTP/1.1 200 OK\r\nlocation:" + url + "\r\n", "Location", url},
      {"blanks around the value", "x\r\nLOCATION:    " + url + "   \r\n", "location", url},
      {"full-width blanks trimmed", "x\r\nLOCATION:" + Gbk("　") + url + Gbk("　") + "\r\n", "location", url},
      {"tabs stay", "x\r\nLOCATION:\t" + url + "\r\n", "location", "\t" + url},
      {"blank before the colon is part of the name", "x\r\nLOCATION : " + url + "\r\n", "location", ""},
      {"...and found under that name", "x\r\nLOCATION : " + url + "\r\n", "location ", url},
      {"a later line replaces an earlier one", "x\r\nUSN: uuid:a\r\nusn: uuid:b\r\n", "usn", "uuid:b"},
      {"later colons stay in the value", "x\r\nUSN: uuid:abcd::upnp:rootdevice\r\n", "usn", "uuid:abcd::upnp:rootdevice"},
      {"the request line is skipped", "M-SEARCH * HTTP/1.1\r\nMX: 5\r\n", "m-search * http/1.1", ""},
      {"lines without a colon are skipped", "garbage\r\nmore garbage\r\nST: x\r\n", "st", "x"},
      {"empty value", "x\r\nEXT:\r\n", "ext", ""},
      {"LF alone does not end a line", "x\nLOCATION: a\r\n", "location", ""},
      {"missing name", "HTTP/1.1 200 OK\r\nST: x\r\n", "location", ""},
      {"empty message", "", "location", ""},
      // Datagrams are UTF-8 bytes, not program text: CR LF and ":" end a line and a name
      // whatever bytes come before them.
      {"a UTF-8 value of an odd byte count before LOCATION",
       "x\r\nX-Room: \xE5\xAE\xA2\xE5\x8E\x85\xE7\x9A\x84\xE7\x94\xB5\xE8\xA7\x86\r\nLOCATION: " + url + "\r\n", "location", url},
      {"...and its value as sent", "x\r\nX-Room: \xE5\xAE\xA2\r\nLOCATION: a\r\n", "x-room", "\xE5\xAE\xA2"},
      {"one byte of 0x80 and above at the end of a value", "x\r\nX-A: \xC3\r\nUSN: uuid:a::b\r\n", "usn", "uuid:a::b"},
      {"a name ending in such a byte", "x\r\nX-\xE5: 1\r\n", "x-\xE5", "1"},
      {"lower-case letters after such a byte are upper-cased too", "x\r\n\xE5location: v\r\n", "\xE5LOCATION", "v"},
  };
  // A fresh table for each case, so a value left from an earlier case cannot answer the next one.
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    SsdpHeaderTable table;
    table.Parse(c.message);
    EXPECT_EQ(table.Get(c.asked), c.expected);
  }
}

TEST(SsdpHeaderTableTest, GarbageOfAnyShapeParses) {
  std::string garbage;
  // A repeating pattern of bytes, a run of colons, and 2000 lines reusing 50 names: none holds a
  // location, and each must parse and answer empty.
  for (int i = 0; i < 10240; ++i) garbage += static_cast<char>((i * 7919) % 256);
  std::string colons(10240, ':');
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines.append("h").append(std::to_string(i % 50)).append(":v\r\n");
  for (const std::string* message : {&garbage, &colons, &lines}) {
    SsdpHeaderTable table;
    table.Parse(*message);
    EXPECT_TRUE(table.Get("location").empty());
  }
}

TEST(SsdpHeaderTableTest, TheSearchReadsAsItsOwnHeaderLines) {
  SsdpHeaderTable table;
  // The program's own search text must read as header lines: its request line is skipped, and the
  // MAN value keeps its quotes.
  table.Parse(MSearchText);
  EXPECT_EQ(table.Get("st"), "upnp:rootdevice");
  EXPECT_EQ(table.Get("man"), "\"ssdp:discover\"");
  EXPECT_EQ(table.Get("mx"), "5");
  EXPECT_TRUE(table.Get("location").empty());
}

}  // namespace
}  // namespace mm
