#include "search/catalogue_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "util/encoding.h"
#include "util/json_document.h"

namespace mm {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

constexpr std::uint64_t HasZeroByte(std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; }

// Whether any of eight bytes ends a plain run inside a string: a quote, a backslash, a control
// character or a byte of a multibyte character.
constexpr bool HasStringStop(std::uint64_t w) {
  return ((w & kHighBits) | ((w - kOnes * 0x20) & ~w & kHighBits) | HasZeroByte(w ^ (kOnes * '"')) |
          HasZeroByte(w ^ (kOnes * '\\'))) != 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a number token that does not fit a double is too large (Infinity) rather than too
// small (0): the decimal exponent of its first significant digit.
bool TooLarge(std::string_view token) {
  std::size_t pos = token.size() && token[0] == '-' ? 1 : 0;
  long position = 0;  // decimal exponent of the digit at `pos`, relative to the point
  std::size_t point = token.find_first_of(".eE", pos);
  std::size_t integerDigits = (point == std::string_view::npos ? token.size() : point) - pos;
  long lead = 0;
  bool found = false;
  for (std::size_t i = pos; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    if (token[i] == '.') continue;
    if (token[i] != '0') {
      lead = static_cast<long>(integerDigits) - 1 - position;
      found = true;
      break;
    }
    ++position;
  }
  if (!found) return false;
  long exponent = 0;
  std::size_t e = token.find_first_of("eE");
  if (e != std::string_view::npos) {
    bool negative = token[e + 1] == '-';
    for (std::size_t i = e + 1; i < token.size(); ++i) {
      if (IsDigit(token[i]) && exponent < 1000000) exponent = exponent * 10 + (token[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return lead + exponent > 0;
}

class Reader {
 public:
  Reader(std::string_view text, const CatalogueJsonQuery& query, CatalogueJsonValues& values)
      : s_(text), query_(query), values_(values) {}

  bool ReadRoot() {
    SkipBlanks();
    if (!At('{')) return false;
    bool ok = Members(1, [&](const std::string& key, int depth) { return RootMember(key, depth); });
    SkipBlanks();
    return ok && pos_ == s_.size();
  }

 private:
  using Sink = std::string*;  // where a value's text goes; null when it is not kept

  bool At(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  void SkipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool RootMember(const std::string& key, int depth) {
    if (!query_.pageShape && (key == "total" || key == "pagecount")) {
      std::string& text = key == "total" ? values_.count : values_.pages;
      text.clear();
      return Value(&text, depth);
    }
    if (query_.pageShape && key == "page") {
      values_.count.clear();
      values_.pages.clear();
      if (!At('{')) return Value(nullptr, depth);
      return Members(depth + 1, [&](const std::string& member, int inner) {
        if (member != "recordcount" && member != "pagecount") return Value(nullptr, inner);
        std::string& text = member == "recordcount" ? values_.count : values_.pages;
        text.clear();
        return Value(&text, inner);
      });
    }
    if (key == query_.arrayName) {
      for (auto& item : values_.items) {
        for (auto& field : item) field.clear();
      }
      values_.held.assign(values_.held.size(), false);
      if (At('[')) return Items(depth + 1);
      // An object's members "0", "1", ... answer to the same paths as an array's elements.
      if (At('{')) {
        return Members(depth + 1, [&](const std::string& member, int inner) {
          int index = ItemIndex(member);
          if (index < 0) return Value(nullptr, inner);
          for (auto& field : values_.items[index]) field.clear();
          return Item(index, inner);
        });
      }
    }
    return Value(nullptr, depth);
  }

  // The item a member name stands for, or -1: the decimal numbers below query.items, written
  // as a path writes them.
  int ItemIndex(const std::string& name) const {
    int index = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (ec != std::errc() || end != name.data() + name.size() || index < 0 || index >= query_.items ||
        std::to_string(index) != name) {
      return -1;
    }
    return index;
  }

  bool Items(int depth) {
    return Elements(depth, [&](int index) {
      return index < query_.items ? Item(index, depth) : Value(nullptr, depth);
    });
  }

  // An item's wanted members; an item that is no object has none.
  bool Item(int index, int depth) {
    if (!At('{')) {
      values_.held[index] = false;
      return Value(nullptr, depth);
    }
    values_.held[index] = true;
    return Members(depth + 1, [&](const std::string& key, int inner) {
      for (std::size_t f = 0; f < query_.fields.size(); ++f) {
        if (key == query_.fields[f]) {
          std::string& text = values_.items[index][f];
          text.clear();  // a repeated member: the last one counts
          return Value(&text, inner);
        }
      }
      return Value(nullptr, inner);
    });
  }

  // The members of the object at pos_ (nesting depth `depth`); `member(key, depth)` reads each
  // value. Generic so that the reading of a kept member is inlined.
  template <class Member>
  bool Members(int depth, Member&& member) {
    if (depth > JsonDocument::kMaxDepth) return false;
    ++pos_;
    SkipBlanks();
    if (At('}')) {
      ++pos_;
      return true;
    }
    std::string key;
    for (;;) {
      SkipBlanks();
      if (!At('"')) return false;
      key.clear();
      if (!String(&key)) return false;
      SkipBlanks();
      if (!At(':')) return false;
      ++pos_;
      SkipBlanks();
      if (!member(key, depth)) return false;
      SkipBlanks();
      if (At(',')) {
        ++pos_;
        continue;
      }
      if (!At('}')) return false;
      ++pos_;
      return true;
    }
  }

  // Any value, its text appended to `sink` as the document's text reading gives it.
  bool Value(Sink sink, int depth) {
    SkipBlanks();
    if (pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      case '{':
        if (sink) sink->append("[object Object]");
        return Members(depth + 1, [&](const std::string&, int inner) { return Value(nullptr, inner); });
      case '[':
        return Array(sink, depth + 1);
      case '"':
        return String(sink);
      case 't':
        return Literal("true", sink);
      case 'f':
        return Literal("false", sink);
      case 'n':
        return Literal("null", nullptr);  // null reads as nothing, in an array too
      default:
        return Number(sink);
    }
  }

  bool Literal(std::string_view word, Sink sink) {
    if (s_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    if (sink) sink->append(word);
    return true;
  }

  // The elements of the array at pos_ (nesting depth `depth`); `element(index)` reads each.
  template <class Element>
  bool Elements(int depth, Element&& element) {
    if (depth > JsonDocument::kMaxDepth) return false;
    ++pos_;
    SkipBlanks();
    if (At(']')) {
      ++pos_;
      return true;
    }
    for (int index = 0;; ++index) {
      SkipBlanks();
      if (!element(index)) return false;
      SkipBlanks();
      if (At(',')) {
        ++pos_;
        continue;
      }
      if (!At(']')) return false;
      ++pos_;
      return true;
    }
  }

  // Elements joined with ",", as an array's text is.
  bool Array(Sink sink, int depth) {
    return Elements(depth, [&](int index) {
      if (sink && index > 0) sink->push_back(',');
      return Value(sink, depth);
    });
  }

  bool String(Sink sink) {
    ++pos_;  // the opening quote
    const std::size_t size = s_.size();
    for (;;) {
      std::size_t start = pos_;
      while (pos_ + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, s_.data() + pos_, 8);
        if (HasStringStop(word)) break;
        pos_ += 8;
      }
      while (pos_ < size) {
        auto c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      if (sink) sink->append(s_.data() + start, pos_ - start);
      if (pos_ >= size) return false;
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!Escape(sink)) return false;
        continue;
      }
      std::uint32_t cp = 0;
      std::size_t length = Utf8SequenceLength(s_, pos_, cp);
      if (length == 0) {
        if (sink) sink->push_back('?');
        pos_ += IllFormedUtf8Length(s_, pos_);
      } else {
        if (sink) {
          if (cp == 0x2400) {
            sink->push_back('?');
          } else {
            sink->append(s_.data() + pos_, length);
          }
        }
        pos_ += length;
      }
    }
  }

  bool Hex4(std::uint32_t& unit) {
    if (s_.size() - pos_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      unit <<= 4;
      if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  bool Escape(Sink sink) {
    ++pos_;  // the backslash
    if (pos_ >= s_.size()) return false;
    char c = s_[pos_++];
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return false;
    }
    if (c != 'u') {
      if (sink) sink->push_back(plain);
      return true;
    }
    std::uint32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate pair is one character. A surrogate on its own is valid JSON and a string
      // holds it as it is; code page 936 has nothing for it, so it reads as "?".
      std::uint32_t low = 0;
      const std::size_t after = pos_;
      bool paired = false;
      if (cp <= 0xDBFF && s_.compare(pos_, 2, "\\u") == 0) {
        pos_ += 2;
        paired = Hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
      }
      if (!paired) {
        pos_ = after;  // what follows is read on its own
        if (sink) sink->push_back('?');
        return true;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (sink) {
      if (cp == 0x2400) {
        sink->push_back('\\');  // the document's stand-in for a backslash
      } else {
        AppendUtf8(*sink, cp);
      }
    }
    return true;
  }

  // RFC 8259 number syntax; the value as a double, as the document holds every number.
  bool Number(Sink sink) {
    const std::size_t start = pos_;
    const std::size_t size = s_.size();
    auto digits = [&] {
      std::size_t from = pos_;
      while (pos_ < size && IsDigit(s_[pos_])) ++pos_;
      return pos_ > from;
    };
    if (At('-')) ++pos_;
    if (At('0')) {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (At('.')) {
      ++pos_;
      if (!digits()) return false;
    }
    if (At('e') || At('E')) {
      ++pos_;
      if (At('+') || At('-')) ++pos_;
      if (!digits()) return false;
    }
    std::string_view token = s_.substr(start, pos_ - start);
    double value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Beyond the double range a number is Infinity, as in JavaScript; below it, 0.
      value = TooLarge(token) ? (token[0] == '-' ? -HUGE_VAL : HUGE_VAL) : 0;
    } else if (ec != std::errc() || end != token.data() + token.size()) {
      return false;
    }
    if (sink) sink->append(JavaScriptNumberText(value));
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  const CatalogueJsonQuery& query_;
  CatalogueJsonValues& values_;
};

}  // namespace

bool ReadCatalogueJson(std::string_view utf8, const CatalogueJsonQuery& query,
                       CatalogueJsonValues& values) {
  values.count.clear();
  values.pages.clear();
  values.items.assign(static_cast<std::size_t>(query.items > 0 ? query.items : 0),
                      std::vector<std::string>(query.fields.size()));
  values.held.assign(values.items.size(), false);
  Reader reader(utf8, query, values);
  return reader.ReadRoot();
}

}  // namespace mm
