// A renderer's device description as the discovery reads it: UTF-8 bytes to program text, the
// XmlTree, the DLNA declaration and the record; then the record as the device box reads it
// (its JSON through a JsonDocument) and as a cast looks up the AVTransport service.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "cast/device_description.h"
#include "util/encoding.h"
#include "util/json_document.h"
#include "util/xml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string location = input.ConsumeRandomLengthString(128);
  const std::string body = input.ConsumeRemainingBytesAsString();
  mm::XmlTree description;
  description.Load(mm::Utf8ToAnsi(body));
  mm::DeclaresDlna(description);
  mm::KeyValueTable record = mm::RendererRecord(description, "uuid:fuzz", location);
  mm::JsonDocument document;
  document.Parse(record.ToJson());
  document.GetText("name");
  const int services = record.ListCount("service");
  for (int i = 1; i <= services + 1 && i <= 64; ++i) {
    const std::string entry = "//service[" + std::to_string(i) + "]";
    record.GetPathText(entry + ".serviceType");
    record.GetPathText(entry + ".controlURL");
  }
  return 0;
}
