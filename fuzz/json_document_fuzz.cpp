// JsonDocument: a catalogue answer's JSON text, read by the paths the search uses and by one
// path from the input; then changed at that path and written out again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/encoding.h"
#include "util/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool fromUtf8 = input.ConsumeBool();  // as the search hands it over, or as program text
  const std::string path = input.ConsumeRandomLengthString(64);
  const std::string value = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  mm::JsonDocument doc;
  doc.Parse(fromUtf8 ? mm::Utf8ToAnsi(text) : text);
  const std::string paths[] = {path, "", "total", "page.recordcount", "list[0]['vod_name']", "data[1].vod_pic"};
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    doc.GetText(p);
    doc.GetText(p, true);
    doc.GetNumber(p);
    doc.TypeOf(p);
    doc.Count(p);
    doc.MemberNames(out, p);
    doc.LeafValues(out, p, true);
    doc.GetDocument(p).ToJson();
    doc.GetElementDocument(0, p).ToJson();
  }
  doc.SetValue(path, value, true);
  doc.SetValue(path, value);
  doc.SetElement(static_cast<int>(value.size()), path, value);
  doc.Append(value, path, true);
  doc.Remove(path);
  doc.ToJson();
  return 0;
}
