// A catalogue site's answer, JSON (first byte "{") or RSS-shaped XML, read into result rows as
// the search reads every source's answer.
#include <cstdint>
#include <string>

#include "search/source_answer.h"
#include "util/xml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mm::XmlTree xml;
  mm::ReadSourceAnswer(mm::Bytes(reinterpret_cast<const char*>(data), size), "source", xml);
  return 0;
}
