// A renderer's device description as the discovery reads it: its UTF-8 bytes, the DLNA
// declaration, the services of every device in it and the record; then the record as the
// device box reads it (its JSON through a JsonDocument) and as a cast looks up the AVTransport
// service and resolves its control URL.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "cast/av_transport.h"
#include "cast/device_description.h"
#include "util/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string location = input.ConsumeRandomLengthString(128);
  const std::string body = input.ConsumeRemainingBytesAsString();
  mm::DeviceDescription description;
  description.Load(body);
  mm::KeyValueTable record = mm::RendererRecord(description, "uuid:fuzz", location);
  mm::IsCastable(description, record);
  mm::JsonDocument document;
  document.Parse(record.ToJson());
  document.GetText("name");
  const int services = record.ListCount("service");
  for (int i = 1; i <= services + 1 && i <= 64; ++i) {
    const std::string entry = "//service[" + std::to_string(i) + "]";
    record.GetPathText(entry + ".serviceType");
    mm::ControlRequestUrl(mm::ControlBase(record), record.GetPathText(entry + ".controlURL"));
  }
  return 0;
}
