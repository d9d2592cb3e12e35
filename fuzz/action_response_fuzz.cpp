// A renderer's answer to an action of a cast session (GetTransportInfo, GetPositionInfo,
// GetVolume): its output arguments, and the play times and transport state read from them.
#include <cstdint>
#include <string>
#include <string_view>

#include "cast/renderer_control.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const mm::KeyValueTable values = mm::ReadActionResponse(bytes);
  for (const std::string& key : values.Keys()) {
    const std::string value = values.GetText(key);
    const int seconds = mm::ParsePlayTime(value);
    if (seconds < -1) __builtin_trap();  // -1 is the only "unknown"
    mm::FormatPlayTime(seconds);
    mm::ReadTransportState(value);
  }
  // The same bytes as a play time of their own.
  mm::ParsePlayTime(bytes);
  return 0;
}
