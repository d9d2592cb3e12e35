/*
 * Reads the encoding that an XML answer's declaration names and uses it to choose how the tree
 * loads the answer: as UTF-8 (a trimmed view of the answer) or as program text, untouched.
 * XmlAnswerToProgramText builds on that same choice, so the tree and the whole-text path always
 * treat an answer alike.
 */
#include "search/xml_answer.h"

#include "util/encoding.h"

namespace mm {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string DeclaredXmlEncoding(const Bytes& answer) {
  std::string_view text(answer);
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  // The declaration counts only as the very first thing after the mark and blanks; a comment
  // before it means no declaration.
  if (text.substr(0, 5) != "<?xml") return {};
  std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return {};
  // Only the text before "?>" is searched, so "encoding" in the body is never taken; lower-casing
  // makes "UTF-8" and "utf-8" match.
  std::string declaration = AsciiLower(text.substr(0, end));
  std::size_t key = declaration.find("encoding");
  if (key == std::string::npos) return {};
  // 8 is the length of "encoding"; for `encoding = 'UTF-8'` the blanks and either quote are
  // skipped, giving "utf-8".
  std::size_t pos = key + 8;
  while (pos < declaration.size() && IsBlank(declaration[pos])) ++pos;
  if (pos >= declaration.size() || declaration[pos] != '=') return {};
  ++pos;
  while (pos < declaration.size() && IsBlank(declaration[pos])) ++pos;
  if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\'')) return {};
  char quote = declaration[pos++];
  std::size_t close = declaration.find(quote, pos);
  if (close == std::string::npos) return {};
  return Trim(std::string_view(declaration).substr(pos, close - pos));
}

XmlAnswerBytes XmlAnswerForTree(const Bytes& answer) {
  const std::string encoding = DeclaredXmlEncoding(answer);
  if (encoding == "gbk" || encoding == "gb2312" || encoding == "gb18030" || encoding == "cp936" ||
      encoding == "x-gbk" || encoding == "windows-936") {
    return {answer, XmlEncoding::kProgramText};
  }
  std::string_view body(answer);
  bool hasBom = body.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  if (hasBom) body.remove_prefix(kUtf8Bom.size());
  // Another declared encoding is never UTF-8; an undeclared one is UTF-8 when it has the mark or
  // its bytes are valid UTF-8.
  bool utf8 = encoding == "utf-8" || encoding == "utf8" ||
              (encoding.empty() && (hasBom || IsValidUtf8(body)));
  if (!utf8) return {answer, XmlEncoding::kProgramText};
  // The view points into `answer`, which must outlive it; with no zero byte, npos keeps the whole
  // body.
  return {body.substr(0, body.find('\0')), XmlEncoding::kUtf8};
}

Bytes XmlAnswerToProgramText(const Bytes& answer) {
  const XmlAnswerBytes tree = XmlAnswerForTree(answer);
  if (tree.encoding == XmlEncoding::kUtf8) return Utf8ToAnsi(tree.bytes);
  return answer;
}

}  // namespace mm
