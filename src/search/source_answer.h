#pragma once
// What one source's answer adds to the result list. The search fetches every source at once and
// reads the answers here, one after another in source order, then hands each source's rows to
// the list in one go.

#include <string>
#include <vector>

#include "form/main_form.h"
#include "util/text.h"

namespace mm {

class XmlTree;

struct SourceRows {
  // The answer is a catalogue document: JSON that parses, or XML whose root is <rss>. A site
  // that says it has nothing in one of them has answered all the same; an empty answer, an
  // error page or anything else unreadable has not.
  bool readable = false;
  // The answer got as far as its counts: they replace the program-wide ones.
  bool countsRead = false;
  int recordCount = 0;  // the match count, at most 20
  int pageCount = 0;
  // One row for each item the answer holds among its first recordCount places; none when
  // recordCount is below 1.
  std::vector<RowCells> rows;
};

// A site contributes at most this many rows, whatever its count says.
inline constexpr int kRowsPerSource = 20;

// An answer whose first byte is "{" (after a UTF-8 byte-order mark, if one comes first) is read
// as JSON, any other (an empty one too) as XML; the
// XML is loaded into `xml`, the program-wide tree. Cells are program text.
SourceRows ReadSourceAnswer(const Bytes& answer, const std::string& sourceName, XmlTree& xml);

}  // namespace mm
