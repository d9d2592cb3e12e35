// A renderer's answer to a SOAP action, read for a UPnP error.
#include <cstdint>
#include <string_view>

#include "cast/av_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mm::ReadSoapFault(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
