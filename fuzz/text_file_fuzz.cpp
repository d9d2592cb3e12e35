// The encoding-detecting text-file reader over a file's bytes.
#include <cstdint>
#include <string>

#include "util/text_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mm::DecodeText(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
