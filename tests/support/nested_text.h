#pragma once
// Text nested far deeper than any peer writes it: `open` `levels` times, `inner`, then `close`
// as often. "<a>"/"</a>" nests elements, "["/"]" arrays.

#include <string>

namespace mm::test {

inline std::string Nested(int levels, const std::string& inner = "x", const std::string& open = "<a>",
                          const std::string& close = "</a>") {
  std::string text;
  text.reserve(static_cast<std::size_t>(levels) * (open.size() + close.size()) + inner.size());
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

}  // namespace mm::test
