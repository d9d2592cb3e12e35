#include "search/play_text.h"

#include "util/encoding.h"

namespace mm {

std::string PlayTextToAnsi(std::string_view utf8) {
  const std::string_view in = utf8.substr(0, utf8.find('\0'));
  std::string out;
  out.reserve(in.size());
  // The markers are ASCII, and in UTF-8 no byte of another character is, so a plain byte walk
  // finds them; each piece between two markers is converted on its own.
  bool inAddress = false;
  std::size_t pieceStart = 0;
  auto convertPiece = [&](std::size_t end) {
    AppendUtf8AsAnsi(out, in.substr(pieceStart, end - pieceStart),
                     inAddress ? Unmappable::kPercentEncoded : Unmappable::kQuestionMark);
  };
  for (std::size_t pos = 0; pos < in.size();) {
    const char c = in[pos];
    if (c != '$' && c != '#' && c != '\r' && c != '\n') {
      ++pos;
      continue;
    }
    convertPiece(pos);
    std::size_t length = 1;
    if (in.substr(pos, 3) == "$$$") {
      length = 3;  // a new group starts with a label
      inAddress = false;
    } else {
      inAddress = c == '$';
    }
    out.append(in.substr(pos, length));
    pos += length;
    pieceStart = pos;
  }
  convertPiece(in.size());
  return out;
}

}  // namespace mm
