// UTF-8 to code page 936 and back, play texts with their addresses percent-encoded, and the
// encoding decision for XML answers.
#include <cstdint>
#include <string>

#include "search/play_text.h"
#include "search/xml_answer.h"
#include "util/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  mm::AnsiToUtf8(mm::Utf8ToAnsi(bytes));
  mm::Utf8ToAnsi(mm::AnsiToUtf8(bytes));
  mm::PlayTextToAnsi(bytes);
  mm::DeclaredXmlEncoding(bytes);
  mm::XmlAnswerToProgramText(bytes);
  return 0;
}
