#pragma once
// The start of the window's title. The window shows it alone when it opens; a search puts its
// keyword and its result count after it.

#include <string>

#include "util/encoding.h"

namespace mm {

// "青柚 - 木棉 - " with its trailing blank, as program text.
inline const std::string& WindowTitlePrefix() {
  static const std::string prefix = Gbk("青柚 - 木棉 - ");
  return prefix;
}

}  // namespace mm
