// JsonDocument: a catalogue answer's JSON text, changed again and again at a path from the
// input, then read by the paths the search uses and by that path.
//
// Layout: from the front, the path (up to 1024 bytes) and the value (up to 4096), each ended by
// a backslash and one more byte ("\\" is one backslash), then the JSON text; from the back, in
// this order, a byte whose low bit tells program text from UTF-8, the number of changes (0-64)
// and two bytes per change: the kind of change, and its argument, whose low six bits say how
// many times the path is repeated to make the change's path (0: the root) and whose top two
// bits give an index from -1 to 2. A repeated path reaches as deep as the changes before it
// nested the document.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/encoding.h"
#include "util/json_document.h"

namespace {

void ReadEverything(const mm::JsonDocument& doc, const std::string& path) {
  const std::string paths[] = {path, "", "total", "page.recordcount", "list[0]['vod_name']", "data[1].vod_pic"};
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    doc.GetText(p);
    doc.GetText(p, true);
    doc.GetNumber(p);
    doc.TypeOf(p);
    doc.Count(p);
    doc.Exists(p);
    doc.MemberNames(out, p);
    doc.LeafValues(out, p, true);
    doc.GetDocument(p).ToJson();
    doc.GetElementDocument(0, p).ToJson();
    doc.GetElementText(0, p, true);
  }
  doc.ToJson();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool fromUtf8 = input.ConsumeBool();  // as the search hands it over, or as program text
  struct Change {
    std::uint8_t kind, argument;
  };
  std::vector<Change> changes(input.ConsumeIntegralInRange<std::size_t>(0, 64));
  for (Change& change : changes) {
    change.kind = input.ConsumeIntegral<std::uint8_t>();
    change.argument = input.ConsumeIntegral<std::uint8_t>();
  }
  const std::string path = input.ConsumeRandomLengthString(1024);
  const std::string value = input.ConsumeRandomLengthString(4096);
  const std::string text = input.ConsumeRemainingBytesAsString();

  mm::JsonDocument doc;
  doc.Parse(fromUtf8 ? mm::Utf8ToAnsi(text) : text);
  for (const Change& change : changes) {
    std::string at;
    for (int i = 0; i < (change.argument & 63); ++i) at += path;
    const int index = (change.argument >> 6) - 1;
    switch (change.kind % 12) {
      case 0: doc.SetValue(at, value); break;
      case 1: doc.SetValue(at, value, true); break;
      case 2: doc.SetByExpression(at, value); break;
      case 3: doc.SetElement(index, at, value); break;
      case 4: doc.SetElement(index, at, value, true); break;
      case 5: doc.RemoveElement(index, at); break;
      case 6: doc.SetNumber(at, mm::JavaScriptNumber(value)); break;
      case 7: doc.Append(value, at); break;
      case 8: doc.Append(value, at, true); break;
      case 9: doc.Append(value, at, true, true); break;
      case 10: doc.Remove(at); break;
      default: doc.Engine().GetText(at); break;
    }
  }
  ReadEverything(doc, path);
  mm::JsonDocument copy = doc;
  copy.Parse(doc.ToJson());
  return 0;
}
