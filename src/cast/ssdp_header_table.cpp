#include "cast/ssdp_header_table.h"

#include "util/text.h"

namespace mm {

void SsdpHeaderTable::Parse(std::string_view message) {
  for (const std::string& line : Split(message, "\r\n")) {
    int colon = Find(line, ":");
    if (colon < 1) continue;
    std::string_view text(line);
    table_.SetText(AsciiUpper(text.substr(0, static_cast<std::size_t>(colon - 1))),
                   Trim(text.substr(static_cast<std::size_t>(colon))));
  }
}

std::string SsdpHeaderTable::Get(std::string_view name) const { return table_.GetText(AsciiUpper(name)); }

}  // namespace mm
