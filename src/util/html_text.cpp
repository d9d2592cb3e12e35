#include "util/html_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/encoding.h"
#include "util/text.h"

namespace mm {

namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// The named references of HTML 4, and "&apos;": what the sites' editors write. The Latin-1
// ones name U+00A0 to U+00FF in order.
constexpr std::array<const char*, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

struct NamedReference {
  const char* name;
  std::uint32_t codePoint;
};

constexpr NamedReference kOtherNames[] = {
    {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62},
    {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376},
    {"fnof", 402}, {"circ", 710}, {"tilde", 732},
    {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917},
    {"Zeta", 918}, {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922},
    {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927}, {"Pi", 928},
    {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933}, {"Phi", 934}, {"Chi", 935},
    {"Psi", 936}, {"Omega", 937},
    {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949},
    {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959}, {"pi", 960},
    {"rho", 961}, {"sigmaf", 962}, {"sigma", 963}, {"tau", 964}, {"upsilon", 965},
    {"phi", 966}, {"chi", 967}, {"psi", 968}, {"omega", 969}, {"thetasym", 977},
    {"upsih", 978}, {"piv", 982},
    {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205},
    {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216},
    {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222},
    {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226}, {"hellip", 8230}, {"permil", 8240},
    {"prime", 8242}, {"Prime", 8243}, {"lsaquo", 8249}, {"rsaquo", 8250}, {"oline", 8254},
    {"frasl", 8260}, {"euro", 8364}, {"image", 8465}, {"weierp", 8472}, {"real", 8476},
    {"trade", 8482}, {"alefsym", 8501},
    {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596},
    {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659},
    {"hArr", 8660},
    {"forall", 8704}, {"part", 8706}, {"exist", 8707}, {"empty", 8709}, {"nabla", 8711},
    {"isin", 8712}, {"notin", 8713}, {"ni", 8715}, {"prod", 8719}, {"sum", 8721},
    {"minus", 8722}, {"lowast", 8727}, {"radic", 8730}, {"prop", 8733}, {"infin", 8734},
    {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746}, {"int", 8747},
    {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776}, {"ne", 8800},
    {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834}, {"sup", 8835},
    {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855},
    {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001}, {"rang", 9002}, {"loz", 9674}, {"spades", 9824},
    {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830}};

// The length of the longest name above ("thetasym").
constexpr std::size_t kLongestName = 8;

const std::unordered_map<std::string_view, std::uint32_t>& NamedReferences() {
  static const auto* table = [] {
    auto* names = new std::unordered_map<std::string_view, std::uint32_t>;
    for (std::size_t i = 0; i < kLatin1Names.size(); ++i) {
      names->emplace(kLatin1Names[i], static_cast<std::uint32_t>(0xA0 + i));
    }
    for (const NamedReference& named : kOtherNames) names->emplace(named.name, named.codePoint);
    return names;
  }();
  return *table;
}

// Browsers take "&#128;" to "&#159;" as the Windows-1252 characters of those bytes (the pages
// that write them were saved in that code page); the rest of that range are control codes.
std::uint32_t Windows1252CodePoint(std::uint32_t cp) {
  static constexpr std::uint16_t kHigh[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return (cp >= 0x80 && cp <= 0x9F) ? kHigh[cp - 0x80] : cp;
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// A real GBK character at `pos`: lead 0x81..0xFE, trail 0x40..0xFE but 0x7F. No markup byte
// ("<", "&", ">") is a trail byte, so a lead byte before one is a stray byte and the markup
// after it is still seen.
bool IsGbkCharacterAt(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return false;
  auto lead = static_cast<unsigned char>(text[pos]);
  auto trail = static_cast<unsigned char>(text[pos + 1]);
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

// The elements whose start and end break the line, as a browser lays them out as blocks.
bool IsBlockElement(std::string_view name) {
  static constexpr std::string_view kBlocks[] = {
      "address", "article", "aside",  "blockquote", "caption", "center", "dd",      "details",
      "dialog",  "dir",     "div",    "dl",         "dt",      "fieldset", "figcaption",
      "figure",  "footer",  "form",   "h1",         "h2",      "h3",     "h4",      "h5",
      "h6",      "header",  "hgroup", "hr",         "li",      "main",   "menu",    "nav",
      "ol",      "p",       "pre",    "section",    "summary", "table",  "tbody",   "tfoot",
      "thead",   "tr",      "ul"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), name) != std::end(kBlocks);
}

// Collects the text: each run of white space as one blank, each line break as "\n". Blanks at
// the ends of lines and surplus empty lines are removed afterwards (Finish).
class TextCollector {
 public:
  void Append(std::string_view characters) {
    if (space_ && !text_.empty() && text_.back() != '\n') text_ += ' ';
    space_ = false;
    text_.append(characters);
  }
  void Space() { space_ = true; }
  // <br>: one more line break.
  void LineBreak() {
    space_ = false;
    text_ += '\n';
  }
  // A block's edge: the text goes on on a line of its own, unless it already does.
  void BlockEdge() {
    space_ = false;
    if (!text_.empty() && text_.back() != '\n') text_ += '\n';
  }
  std::string Finish();

 private:
  std::string text_;
  bool space_ = false;
};

std::string TextCollector::Finish() {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text_.size()) {
    std::size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    lines.push_back(Trim(std::string_view(text_).substr(start, end - start)));
    start = end + 1;
  }
  std::string out;
  int emptyLines = 0;
  for (const std::string& line : lines) {
    if (line.empty()) {
      ++emptyLines;
      continue;
    }
    if (!out.empty()) out += emptyLines > 0 ? "\n\n" : "\n";
    out += line;
    emptyLines = 0;
  }
  return out;
}

class HtmlReader {
 public:
  explicit HtmlReader(std::string_view html) : html_(html), markup_(HasTag(html)) {}

  std::string Read() {
    while (pos_ < html_.size()) {
      if (IsGbkCharacterAt(html_, pos_)) {
        out_.Append(html_.substr(pos_, 2));
        pos_ += 2;
        continue;
      }
      const char c = html_[pos_];
      if (c == '<' && StartsTag(pos_)) {
        ReadTag();
      } else if (c == '&') {
        ReadReference();
      } else if (!markup_ && (c == '\n' || c == '\r')) {
        // Plain text: its own line ends are its line breaks (CR LF counts once).
        out_.LineBreak();
        pos_ += (c == '\r' && pos_ + 1 < html_.size() && html_[pos_ + 1] == '\n') ? 2 : 1;
      } else if (IsAsciiSpace(c)) {
        out_.Space();
        ++pos_;
      } else {
        out_.Append(html_.substr(pos_, 1));
        ++pos_;
      }
    }
    return out_.Finish();
  }

 private:
  // "<" starts markup only before a letter, "/" and a letter, "!" or "?", as in a browser;
  // "a < b" is text.
  static bool StartsTagAt(std::string_view html, std::size_t pos) {
    if (pos + 1 >= html.size()) return false;
    const char next = html[pos + 1];
    if (IsAsciiLetter(next) || next == '!' || next == '?') return true;
    return next == '/' && pos + 2 < html.size() && IsAsciiLetter(html[pos + 2]);
  }
  bool StartsTag(std::size_t pos) const { return StartsTagAt(html_, pos); }

  static bool HasTag(std::string_view html) {
    for (std::size_t pos = 0; pos < html.size(); pos += CharLengthAt(html, pos)) {
      if (html[pos] == '<' && StartsTagAt(html, pos)) return true;
    }
    return false;
  }
  static std::size_t CharLengthAt(std::string_view html, std::size_t pos) {
    return IsGbkCharacterAt(html, pos) ? 2 : 1;
  }

  // From "<" to the ">" that ends it; a tag that never ends takes the rest with it, as a
  // browser drops it.
  void ReadTag() {
    const char kind = html_[pos_ + 1];
    if (kind == '!' && html_.substr(pos_, 4) == "<!--") {
      SkipPast("-->", pos_ + 4);
      return;
    }
    if (kind == '!' || kind == '?') {
      SkipPast(">", pos_ + 2);
      return;
    }
    const bool closing = kind == '/';
    std::size_t p = pos_ + (closing ? 2 : 1);
    std::string name;
    while (p < html_.size() && IsAsciiAlnum(html_[p])) name += AsciiLower(html_.substr(p++, 1));
    pos_ = TagEnd(p);
    if (name == "br") {
      out_.LineBreak();
    } else if (IsBlockElement(name)) {
      out_.BlockEdge();
    } else if (name == "td" || name == "th") {
      out_.Space();
    } else if (!closing && (name == "script" || name == "style")) {
      SkipRawText(name);
    }
  }

  // The position after the ">" that ends a tag whose attributes begin at `p`; a quoted value
  // may hold ">". A quote that never closes is taken as a stray character.
  std::size_t TagEnd(std::size_t p) const {
    while (p < html_.size() && html_[p] != '>') {
      if (html_[p] == '"' || html_[p] == '\'') {
        std::size_t close = html_.find(html_[p], p + 1);
        if (close != std::string_view::npos) {
          p = close + 1;
          continue;
        }
      }
      ++p;
    }
    return p < html_.size() ? p + 1 : html_.size();
  }

  void SkipPast(std::string_view end, std::size_t from) {
    std::size_t at = html_.find(end, from);
    pos_ = at == std::string_view::npos ? html_.size() : at + end.size();
  }

  // The contents of a script or style element are code, never text: up to its end tag.
  void SkipRawText(const std::string& name) {
    const std::string end = "</" + name;
    std::size_t p = pos_;
    while (p < html_.size()) {
      if (html_[p] == '<' && AsciiLower(html_.substr(p, end.size())) == end) break;
      ++p;
    }
    pos_ = p < html_.size() ? TagEnd(p + end.size()) : html_.size();
  }

  void ReadReference() {
    std::uint32_t cp = 0;
    const bool numeric = pos_ + 1 < html_.size() && html_[pos_ + 1] == '#';
    const std::size_t length = numeric ? NumericReference(cp) : NamedReference(cp);
    if (length == 0) {
      out_.Append("&");
      ++pos_;
      return;
    }
    pos_ += length;
    AppendCodePoint(cp);
  }

  // "&#" and decimal digits, or "&#x" and hexadecimal ones, with or without the ";"; its
  // length, 0 when no digit follows.
  std::size_t NumericReference(std::uint32_t& cp) const {
    std::size_t p = pos_ + 2;
    const bool hex = p < html_.size() && (html_[p] == 'x' || html_[p] == 'X');
    if (hex) ++p;
    const std::size_t digitsStart = p;
    std::uint64_t value = 0;
    for (; p < html_.size(); ++p) {
      const char c = html_[p];
      int digit = -1;
      if (IsAsciiDigit(c)) digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<unsigned>(digit), 0x110000);
    }
    if (p == digitsStart) return 0;
    if (p < html_.size() && html_[p] == ';') ++p;
    cp = static_cast<std::uint32_t>(value);
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
    cp = Windows1252CodePoint(cp);
    return p - pos_;
  }

  // "&name;" from the table; the five that pages most often write without the ";" are also
  // taken without it before a character that cannot continue a name.
  std::size_t NamedReference(std::uint32_t& cp) const {
    std::size_t p = pos_ + 1;
    // One character more than the longest name, so a longer run of letters matches nothing.
    while (p < html_.size() && p - (pos_ + 1) <= kLongestName && IsAsciiAlnum(html_[p])) ++p;
    const std::string_view name = html_.substr(pos_ + 1, p - pos_ - 1);
    const auto found = NamedReferences().find(name);
    if (found == NamedReferences().end()) return 0;
    const bool semicolon = p < html_.size() && html_[p] == ';';
    if (!semicolon) {
      static constexpr std::string_view kLegacy[] = {"amp", "lt", "gt", "quot", "nbsp"};
      if (std::find(std::begin(kLegacy), std::end(kLegacy), name) == std::end(kLegacy)) return 0;
    }
    cp = found->second;
    return p - pos_ + (semicolon ? 1 : 0);
  }

  void AppendCodePoint(std::uint32_t cp) {
    switch (cp) {
      case '\t': case '\n': case '\f': case '\r': case ' ':
      case 0xA0:                       // no-break space: code page 936 has none
      case 0x2002: case 0x2003: case 0x2009:  // en, em and thin space: neither
        out_.Space();
        return;
      case 0xAD:                       // soft hyphen: shown only where a line breaks
      case 0x200B: case 0x200C: case 0x200D: case 0x200E: case 0x200F:  // zero width, marks
      case 0xFEFF:
        return;
      default:
        out_.Append(CodePointToAnsi(cp));
    }
  }

  std::string_view html_;
  const bool markup_;  // the text holds a tag, so its line ends are white space
  std::size_t pos_ = 0;
  TextCollector out_;
};

}  // namespace

std::string HtmlToPlainText(std::string_view html) {
  // Program text ends at a zero byte, as everywhere else.
  html = html.substr(0, html.find('\0'));
  return HtmlReader(html).Read();
}

}  // namespace mm
