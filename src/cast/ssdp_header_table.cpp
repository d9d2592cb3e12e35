#include "cast/ssdp_header_table.h"

#include "util/text.h"

namespace mm {

namespace {

// ASCII letters up, every other byte as it is: a name is bytes, not program text.
std::string UpperBytes(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

void SsdpHeaderTable::Parse(std::string_view message) {
  // A datagram is bytes, UTF-8 where it is text (a room name, a model name), never the
  // program's own code page: a line ends at CR LF and a name at ":" whatever bytes precede
  // them, or one header with an odd number of bytes of 0x80 and above would swallow the next.
  while (!message.empty()) {
    const std::size_t end = message.find("\r\n");
    const std::string_view line = message.substr(0, end);
    message.remove_prefix(end == std::string_view::npos ? message.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    table_.SetText(UpperBytes(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
}

std::string SsdpHeaderTable::Get(std::string_view name) const { return table_.GetText(UpperBytes(name)); }

}  // namespace mm
