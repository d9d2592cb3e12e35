// A segment's bytes as an origin may send them, in pieces of any size: the cut made piece by
// piece must be the cut of the whole segment, and it never invents or loses a byte after the
// start it found.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "hls/transport_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(1, 1024);
  const std::size_t searchLimit = input.ConsumeIntegralInRange<std::size_t>(0, 4096);
  const std::string body = input.ConsumeRemainingBytesAsString();

  mm::hls::TransportStreamCutter cutter(searchLimit);
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += piece) cutter.Feed(std::string_view(body).substr(at, piece), out);
  cutter.Finish(out);

  const std::size_t start = mm::hls::FindTransportStreamStart(body);
  const std::size_t run = 2 * mm::hls::kTsPacket + 1;
  if (start == std::string::npos) {
    if (out != body) __builtin_trap();  // nothing to cut: the bytes as they came
  } else if (start + run - 1 <= searchLimit) {
    if (out != body.substr(start) || cutter.Skipped() != start) __builtin_trap();
  } else if (out != body && out != body.substr(start)) {
    __builtin_trap();  // past the search limit the segment goes on whole, or cut where it starts
  }
  return 0;
}
