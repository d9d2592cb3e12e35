#pragma once
// Reads what a search needs from a catalogue site's JSON answer in one pass over its UTF-8
// bytes: the text of the match count, of the page count and of the wanted members of the first
// items. The values and texts are the ones the JSON document gives for the same paths
// ("total", "page.recordcount", list[0]['vod_name'], ...), and an answer the document refuses
// is refused here too; but no document is built, nothing the search does not keep is copied,
// and nothing is converted to code page 936.
//
// The answer used to reach the document through code page 936, which has neither U+2400 nor
// the replacement character; reading the UTF-8 directly keeps what that did to string values:
// an ill-formed UTF-8 piece and a U+2400 written as it is read as "?", while the escape \u2400
// reads as a backslash, as the document gives it. Where the JSON library refuses what
// JavaScript reads, the values are JavaScript's: a number beyond the double range is Infinity,
// and a lone surrogate escape is a character that code page 936 lacks ("?").

#include <string>
#include <string_view>
#include <vector>

namespace mm {

struct CatalogueJsonQuery {
  // true: the counts are page.recordcount and page.pagecount; false: total and pagecount.
  bool pageShape = false;
  std::string arrayName;            // the root member that holds the items ("data" or "list")
  std::vector<std::string> fields;  // the item members wanted
  int items = 20;                   // how many items, from the first
};

struct CatalogueJsonValues {
  // UTF-8 texts as the document reads the values (a number in the script engine's form, an
  // array joined with ",", an object "[object Object]"); empty when missing or null.
  std::string count;
  std::string pages;
  std::vector<std::vector<std::string>> items;  // [item][field], query.items by fields.size()
  // [item]: whether the answer holds an object at that place of the array (or under that
  // member name). A count above the items a page carries names places that hold nothing.
  std::vector<bool> held;
};

// False when the text is not a JSON object the document would accept (the same syntax, the same
// nesting limit); `values` is then unspecified.
bool ReadCatalogueJson(std::string_view utf8, const CatalogueJsonQuery& query,
                       CatalogueJsonValues& values);

}  // namespace mm
