// The INI reader over the configuration file's bytes, in whatever encoding they come.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "util/encoding.h"
#include "util/ini_file.h"
#include "util/text_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(16);
  const std::string key = input.ConsumeRandomLengthString(16);
  // The remaining bytes are decoded as the reader decodes a file, so the lookups see the same text
  // the program would.
  const std::string text = mm::DecodeText(input.ConsumeRemainingBytesAsString());
  // Static, so these names are converted to code page 936 once, not on every input.
  static const std::string settings = mm::Gbk("源站配置"), count = mm::Gbk("数量"), sources = mm::Gbk("源站");
  // One lookup with names from the input; the two after it are the program's own.
  mm::FindIniString(text, section, key, "default");
  mm::FindIniString(text, settings, count);
  mm::FindIniString(text, sources, "1");
  return 0;
}
