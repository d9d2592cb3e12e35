// The synopsis as text: a site's vod_content, whatever markup and references it holds. The text
// never grows (every tag, reference and run of blanks becomes at most as many bytes as it had),
// and it never starts or ends with a line break or holds two empty lines in a row.
#include <cstdint>
#include <string>

#include "util/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  const std::string text = mm::HtmlToPlainText(html);
  if (text.size() > html.size()) __builtin_trap();
  if (!text.empty() && (text.front() == '\n' || text.back() == '\n')) __builtin_trap();
  if (text.find("\n\n\n") != std::string::npos) __builtin_trap();
  return 0;
}
