// The SSDP header table over any datagram that reaches the discovery socket, and the uuid read
// from its USN.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "cast/device_description.h"
#include "cast/ssdp_header_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString(32);
  const std::string datagram = input.ConsumeRemainingBytesAsString();
  mm::SsdpHeaderTable headers;
  headers.Parse(datagram);
  headers.Get("location");
  headers.Get(name);
  mm::UuidFromUsn(headers.Get("usn"));
  return 0;
}
