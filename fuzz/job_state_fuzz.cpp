// A download's state file as it may be found on disk after a crash, a full disk or a hand that
// edited it: reading it never fails hard, keeps within the bounds of a playlist, and what it
// reads is written back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/job_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto record = mm::download::ParseJobText(text);
  if (!record) return 0;
  if (record->aside.size() > 100000 || record->pieces.size() > 100000) std::abort();
  const auto again = mm::download::ParseJobText(mm::download::JobText(*record));
  if (!again || mm::download::JobText(*again) != mm::download::JobText(*record)) std::abort();
  return 0;
}
