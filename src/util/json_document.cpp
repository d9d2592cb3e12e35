#include "util/json_document.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "util/encoding.h"
#include "util/text.h"

namespace mm {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kU2400 = "\xE2\x90\x80";  // UTF-8 of U+2400
// Between the leaf values of LeafValues, in UTF-8.
constexpr std::string_view kLeafSeparator = "[2020年7月20日20时0分0秒]";

// Replaces every `from` in UTF-8 text. The shared text operations step over code-page-936
// byte pairs and so miss a U+2400 or a backslash that follows any non-ASCII character here;
// in UTF-8 a plain byte search cannot match inside another character.
std::string ReplaceInUtf8(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return text;
  // Into a new string: an in-place replace that shrinks the text makes g++ 12 (-O3) warn of an
  // overlapping copy that cannot happen.
  std::string out;
  out.reserve(text.size());
  std::size_t begin = 0;
  for (; at != std::string::npos; at = text.find(from, begin)) {
    out.append(text, begin, at - begin);
    out.append(to);
    begin = at + from.size();
  }
  out.append(text, begin);
  return out;
}

// One step of a path: a member by name or an element by index.
struct Step {
  bool isIndex = false;
  std::string name;  // UTF-8
  std::size_t index = 0;
};

// Splits an absolute path (its first identifier is the variable) into steps; false when the
// text is no path at all.
bool ParseSteps(std::string_view path, std::string& head, std::vector<Step>& steps) {
  std::size_t pos = 0;
  auto identifier = [&](std::string& out) {
    std::size_t begin = pos;
    while (pos < path.size() && path[pos] != '.' && path[pos] != '[') ++pos;
    out.assign(path.substr(begin, pos - begin));
    return !out.empty();
  };
  if (!identifier(head)) return false;
  while (pos < path.size()) {
    if (path[pos] == '.') {
      ++pos;
      Step step;
      if (!identifier(step.name)) return false;
      steps.push_back(std::move(step));
    } else if (path[pos] == '[') {
      ++pos;
      if (pos < path.size() && (path[pos] == '\'' || path[pos] == '"')) {
        char quote = path[pos++];
        std::size_t close = path.find(quote, pos);
        if (close == std::string_view::npos || close + 1 >= path.size() || path[close + 1] != ']') return false;
        steps.push_back(Step{false, std::string(path.substr(pos, close - pos)), 0});
        pos = close + 2;
      } else {
        std::size_t close = path.find(']', pos);
        if (close == std::string_view::npos || close == pos) return false;
        std::string_view digits = path.substr(pos, close - pos);
        std::size_t index = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (ec != std::errc() || end != digits.data() + digits.size()) return false;
        steps.push_back(Step{true, std::string(digits), index});
        pos = close + 1;
      }
    } else {
      return false;
    }
  }
  return true;
}

// Whether a member name is an array index as JavaScript reads one ("0" to "4294967294", no
// leading zero), and which.
bool IsArrayIndexName(std::string_view name, std::uint32_t& index) {
  if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 4294967294u) return false;
  index = static_cast<std::uint32_t>(value);
  return true;
}

// The element a step names in an array or a string: [N], or a quoted name that is an index.
bool ElementIndex(const Step& step, std::size_t& index) {
  std::uint32_t named = 0;
  if (step.isIndex) {
    index = step.index;
    return true;
  }
  if (!IsArrayIndexName(step.name, named)) return false;
  index = named;
  return true;
}

// The number of UTF-16 code units of UTF-8 text: a string's length as a script sees it.
std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The character at UTF-16 position `index` of UTF-8 text, as a string; half of a pair is a
// character code page 936 lacks, "?". False past the end.
bool Utf16UnitAt(std::string_view utf8, std::size_t index, std::string& out) {
  std::size_t unit = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[pos]);
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::size_t units = length == 4 ? 2 : 1;
    if (index < unit + units) {
      out = units == 2 ? std::string("?") : std::string(utf8.substr(pos, length));
      return true;
    }
    unit += units;
    pos += length;
  }
  return false;
}

// The value a step leads to from `node`, or null when there is none. With `computed`, a read
// also reaches what a script computes from a value: the length of an array or a string
// ("length", ['length']) and the characters of a string (s[0]), held in `computed`. A change
// passes none: there is nothing to store into.
Json* StepInto(Json* node, const Step& step, Json* computed = nullptr) {
  if (!node) return nullptr;
  std::size_t index = 0;
  if (node->is_array()) {
    if (ElementIndex(step, index)) return index < node->size() ? &(*node)[index] : nullptr;
    if (computed && step.name == "length") {
      *computed = static_cast<double>(node->size());
      return computed;
    }
    return nullptr;
  }
  if (node->is_object()) {
    auto it = node->find(step.name);
    return it == node->end() ? nullptr : &it.value();
  }
  if (computed && node->is_string()) {
    const std::string& text = node->get_ref<const std::string&>();
    if (step.name == "length") {
      *computed = static_cast<double>(Utf16Length(text));
      return computed;
    }
    std::string character;
    if (ElementIndex(step, index) && Utf16UnitAt(text, index, character)) {
      *computed = std::move(character);
      return computed;
    }
  }
  return nullptr;
}

void AppendEscaped(std::string& out, std::uint32_t cp) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
  out += buffer;
}

// Characters JSON output writes as \u escapes, beside the control characters.
bool NeedsUnicodeEscape(std::uint32_t cp) {
  return (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x604) || cp == 0x70F ||
         cp == 0x17B4 || cp == 0x17B5 || (cp >= 0x200C && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
         (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFF);
}

std::uint32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  std::uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  ++pos;
  for (int i = 0; i < extra && pos < s.size(); ++i, ++pos) cp = (cp << 6) | (static_cast<unsigned char>(s[pos]) & 0x3F);
  return cp;
}

void QuoteString(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    std::uint32_t cp = DecodeUtf8(s, pos);
    switch (cp) {
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      // Stored text carries a backslash as U+2400: written as the backslash it stands for, so
      // that the JSON text reads back as the same value.
      case 0x2400: out += "\\\\"; continue;
      default: break;
    }
    if (cp < 0x20 || NeedsUnicodeEscape(cp)) {
      AppendEscaped(out, cp);
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  out += '"';
}

double NumberOf(const Json& value) { return value.get<double>(); }

// The children of an array or an object in the order a script visits them. A script lists an
// object's members whose names are array indexes first, in ascending numeric order, and then
// the others in the order they were added ({"b":1,"1":2} lists 1, b), so an answer keyed by
// ids reads in the same order as it always did.
class Children {
 public:
  explicit Children(const Json& node) : node_(&node) {
    if (!node.is_object()) return;
    std::vector<std::pair<std::uint32_t, Member>> indexed;
    members_.reserve(node.size());
    for (auto it = node.begin(); it != node.end(); ++it) {
      std::uint32_t index = 0;
      if (IsArrayIndexName(it.key(), index)) {
        indexed.push_back({index, {&it.key(), &it.value()}});
      } else {
        members_.push_back({&it.key(), &it.value()});
      }
    }
    if (indexed.empty()) return;
    std::sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Member> ordered;
    ordered.reserve(members_.size() + indexed.size());
    for (auto& [index, member] : indexed) ordered.push_back(member);
    ordered.insert(ordered.end(), members_.begin(), members_.end());
    members_ = std::move(ordered);
  }

  bool IsArray() const { return node_->is_array(); }
  bool Done() const { return next_ >= node_->size(); }
  bool AtFirst() const { return next_ == 0; }
  // The next child; `name` receives its member name, or null for an array's element.
  const Json& Next(const std::string*& name) {
    std::size_t at = next_++;
    if (node_->is_array()) {
      name = nullptr;
      return (*node_)[at];
    }
    name = members_[at].first;
    return *members_[at].second;
  }

 private:
  using Member = std::pair<const std::string*, const Json*>;
  const Json* node_;
  std::vector<Member> members_;
  std::size_t next_ = 0;
};

// Compact JSON, written without recursion.
void WriteJson(std::string& out, const Json& root) {
  auto scalar = [&](const Json& v) {
    if (v.is_string()) {
      QuoteString(out, v.get_ref<const std::string&>());
    } else if (v.is_number()) {
      double d = NumberOf(v);
      out += std::isfinite(d) ? JavaScriptNumberText(d) : "null";
    } else if (v.is_boolean()) {
      out += v.get<bool>() ? "true" : "false";
    } else {
      out += "null";
    }
  };
  if (!root.is_structured()) {
    scalar(root);
    return;
  }
  std::vector<Children> stack;
  stack.emplace_back(root);
  out += root.is_array() ? '[' : '{';
  while (!stack.empty()) {
    Children& frame = stack.back();
    if (frame.Done()) {
      out += frame.IsArray() ? ']' : '}';
      stack.pop_back();
      continue;
    }
    if (!frame.AtFirst()) out += ',';
    const std::string* name = nullptr;
    const Json& child = frame.Next(name);
    if (name) {
      QuoteString(out, *name);
      out += ':';
    }
    if (child.is_structured()) {
      out += child.is_array() ? '[' : '{';
      stack.emplace_back(child);
    } else {
      scalar(child);
    }
  }
}

// The value's text as the engine's toString gives it (arrays joined with ",", objects as
// "[object Object]"). It recurses once per level of nested arrays: no document nests deeper
// than kMaxDepth, whatever was parsed into it or stored in it (see RoomAt).
void WriteText(std::string& out, const Json& v) {
  if (v.is_string()) {
    out += v.get_ref<const std::string&>();
  } else if (v.is_number()) {
    out += JavaScriptNumberText(NumberOf(v));
  } else if (v.is_boolean()) {
    out += v.get<bool>() ? "true" : "false";
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      if (!v[i].is_null()) WriteText(out, v[i]);
    }
  } else if (v.is_object()) {
    out += "[object Object]";
  }
}

// Program text back out: U+2400 stands for a backslash, then code page 936. The conversion
// ends at a zero byte.
std::string Out(std::string utf8) {
  return Utf8ToAnsi(ReplaceInUtf8(std::move(utf8), kU2400, "\\"));
}

// The same for a text that keeps its zero bytes: each piece between them converted on its own.
std::string OutKeepingZeros(std::string_view utf8) {
  std::string out;
  for (std::size_t start = 0;;) {
    std::size_t zero = utf8.find('\0', start);
    out += Out(std::string(utf8.substr(start, zero == std::string_view::npos ? zero : zero - start)));
    if (zero == std::string_view::npos) return out;
    out += '\0';
    start = zero + 1;
  }
}

// Deepest nesting of a JSON text, counted outside strings; stops counting past `limit`.
int NestingDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a \uXXXX escape at `at` (the backslash), or -1 when there is none.
long EscapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!IsHexDigit(text[i])) return -1;
    unit = unit * 16 + (text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
  }
  return unit;
}

// Whether a JSON number token lies beyond the double range rather than below it: the decimal
// exponent of its first significant digit is positive. Only asked of tokens that do not fit.
bool NumberOverflows(std::string_view token) {
  std::size_t i = token.empty() || token[0] != '-' ? 0 : 1;
  long integerDigits = 0, zerosAfterPoint = 0;
  bool significant = false;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    if (token[i] != '0') significant = true;
    if (significant) ++integerDigits;
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
      if (!significant && token[i] == '0') ++zerosAfterPoint;
      else significant = true;
    }
  }
  if (!significant) return false;
  long exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    bool negative = ++i < token.size() && token[i] == '-';
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
      if (exponent < 100000000) exponent = exponent * 10 + (token[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  long lead = integerDigits > 0 ? integerDigits - 1 : -(zerosAfterPoint + 1);
  return lead + exponent > 0;
}

// A JSON text as the JSON library can read it, and what it must then store differently, so
// that the document holds what JavaScript reads from the original text:
// - a number beyond the double range is Infinity (the library refuses the whole text): it is
//   written as 0 and replaced after reading;
// - "-0" is negative zero (the library reads it as the integer 0);
// - a lone surrogate escape (valid JSON, refused by the library) is a character that code page
//   936 cannot hold, which every text read from the document shows as "?": it is written so.
struct PreparedJson {
  std::string text;
  std::vector<std::pair<std::size_t, double>> numbers;  // number by position among all numbers
};

// Copies the string that starts at `i` (its opening quote) to `out`, lone surrogate escapes as
// "?"; returns where the text goes on after it.
std::size_t CopyString(std::string_view text, std::size_t i, std::string& out) {
  out += text[i];
  for (++i; i < text.size() && text[i] != '"';) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    long unit = EscapedUnit(text, i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = EscapedUnit(text, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out += '?';
        i += 6;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += '?';
      i += 6;
    } else {
      std::size_t length = unit >= 0 ? 6 : 2;
      out.append(text.substr(i, length));
      i += length;
    }
  }
  if (i < text.size()) out += text[i++];
  return i;
}

// Copies the number that starts at `i`, the `index`th of the text, to `prepared`; returns
// where the text goes on after it.
std::size_t CopyNumber(std::string_view text, std::size_t i, std::size_t index, PreparedJson& prepared) {
  std::size_t end = i;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                               text[end] == '+' || text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
    ++end;
  }
  std::string_view token = text.substr(i, end - i);
  double value = 0;
  auto [stop, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (token == "-0") {
    prepared.numbers.emplace_back(index, -0.0);
    prepared.text.append(token);
  } else if (ec == std::errc::result_out_of_range && stop == token.data() + token.size() &&
             NumberOverflows(token)) {
    double infinity = std::numeric_limits<double>::infinity();
    prepared.numbers.emplace_back(index, token[0] == '-' ? -infinity : infinity);
    prepared.text += '0';
  } else {
    prepared.text.append(token);
  }
  return end;
}

PreparedJson PrepareJsonText(std::string_view text) {
  PreparedJson prepared;
  prepared.text.reserve(text.size());
  std::size_t numberCount = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      i = CopyString(text, i, prepared.text);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      i = CopyNumber(text, i, numberCount++, prepared);
    } else {
      prepared.text += c;
      ++i;
    }
  }
  return prepared;
}

// Builds the value as the library's own reader does, storing the prepared numbers in place of
// what the library read for them.
class DocumentBuilder {
 public:
  DocumentBuilder(Json& root, const std::vector<std::pair<std::size_t, double>>& numbers)
      : dom_(root, false), numbers_(numbers) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) {
    return Replaced() ? dom_.number_float(replacement_, {}) : dom_.number_integer(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return Replaced() ? dom_.number_float(replacement_, {}) : dom_.number_unsigned(value);
  }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return dom_.number_float(Replaced() ? replacement_ : value, text);
  }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) { return dom_.start_object(size); }
  bool key(Json::string_t& value) { return dom_.key(value); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t size) { return dom_.start_array(size); }
  bool end_array() { return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

 private:
  // Counts the numbers met; true when this one is to be replaced.
  bool Replaced() {
    std::size_t index = seen_++;
    if (next_ >= numbers_.size() || numbers_[next_].first != index) return false;
    replacement_ = numbers_[next_++].second;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  const std::vector<std::pair<std::size_t, double>>& numbers_;
  std::size_t seen_ = 0, next_ = 0;
  double replacement_ = 0;
};

// Reads a JSON text nested at most `maxDepth` deep (a number, a string: 0; "[]": 1).
bool ParseJsonText(std::string_view utf8, Json& out, int maxDepth = JsonDocument::kMaxDepth) {
  if (maxDepth < 0 || NestingDepth(utf8, maxDepth) > maxDepth) return false;
  PreparedJson prepared = PrepareJsonText(utf8);
  Json parsed;
  DocumentBuilder builder(parsed, prepared.numbers);
  if (!Json::sax_parse(prepared.text, &builder, Json::input_format_t::json, true)) return false;
  out = std::move(parsed);
  return true;
}

}  // namespace

struct JsonDocument::State {
  Json value = Json::object();

  // The node at an absolute path, or null when it is missing. With `computed`, as StepInto.
  Json* Find(std::string_view absolute, std::string_view variable, Json* computed = nullptr) {
    std::string head;
    std::vector<Step> steps;
    if (!ParseSteps(absolute, head, steps) || head != variable) return nullptr;
    Json* node = &value;
    // What the previous step computed, if anything. A step may start from it and replace it:
    // StepInto works out its result before it stores it.
    Json step;
    for (const Step& next : steps) {
      node = StepInto(node, next, computed ? &step : nullptr);
      if (!node) return nullptr;
    }
    if (node == &step) {
      *computed = std::move(step);
      return computed;
    }
    return node;
  }

  // The node `path` leads to, read as the document's operations read every path: absolute
  // when it names the variable and leads to a value, else relative to the root. `absolute`
  // receives the path in that absolute form (UTF-8). A value computed from the document (a
  // length, a character) is held in `computed`, which the result then points to.
  Json* Locate(std::string_view path, const std::string& variable, std::string& absolute, Json& computed) {
    std::string utf8 = AnsiToUtf8(path);
    if (StartsWith(utf8, variable)) {
      Json* node = Find(utf8, variable, &computed);
      if (node && !node->is_null()) {
        absolute = std::move(utf8);
        return node;
      }
    }
    if (utf8.empty()) {
      absolute = variable;
    } else if (utf8[0] == '[') {
      absolute = variable + utf8;
    } else {
      absolute = variable + "." + utf8;
    }
    return Find(absolute, variable, &computed);
  }
};

JsonDocument::JsonDocument() : state_(std::make_shared<State>()) {}
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(const JsonDocument& other) = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) = default;

void JsonDocument::CreateEngine() {
  state_->value = Json::object();
}

bool JsonDocument::NormalizePath(std::string& path) const {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  // Locate keeps a path that already works as an absolute one; any other gets the variable.
  if (absolute != AnsiToUtf8(path)) {
    if (path.empty()) {
      path = variableName_;
    } else if (path[0] == '[') {
      path = variableName_ + path;
    } else {
      path = variableName_ + "." + path;
    }
  }
  return node && !node->is_null();
}

bool JsonDocument::Parse(std::string_view text, bool /*direct*/, ScriptErrorInfo* errorInfo) {
  CreateEngine();
  state_->value = nullptr;
  Json parsed;
  bool ok = !text.empty() && ParseJsonText(AnsiToUtf8(text), parsed);
  if (ok) state_->value = std::move(parsed);
  if (errorInfo) {
    *errorInfo = ScriptErrorInfo{};
    if (!ok) {
      errorInfo->Number = -2146827286;  // the engine's "syntax error"
      errorInfo->Source = "JSON";
      errorInfo->Description = "Syntax error";
    }
  }
  return !state_->value.is_null();
}

bool JsonDocument::Clear() {
  state_->value = Json::object();
  return true;
}

std::string JsonDocument::ToJson() const {
  std::string out;
  WriteJson(out, state_->value);
  return Out(std::move(out));
}


bool JsonDocument::Exists(std::string_view path) const {
  std::string normalized(path);
  return NormalizePath(normalized);
}

JsonType JsonDocument::TypeOf(std::string_view path) const {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!node || node->is_null()) return JsonType::NullOrMissing;
  if (node->is_string()) return JsonType::String;
  if (node->is_array()) return JsonType::Array;
  if (node->is_object()) return JsonType::Object;
  if (node->is_number()) return JsonType::Number;
  if (node->is_boolean()) return JsonType::Boolean;
  return JsonType::Other;
}

std::string JsonDocument::GetText(std::string_view path, bool asJson) const {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!node) return {};
  std::string out;
  if (asJson) {
    WriteJson(out, *node);
  } else {
    if (node->is_null()) return {};
    WriteText(out, *node);
  }
  return Out(std::move(out));
}

std::string JsonDocument::GetJson(std::string_view path) const { return GetText(path, true); }

int JsonDocument::MemberNames(std::vector<std::string>& names, std::string_view path) const {
  names.clear();
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!node || !node->is_object()) return 0;
  // Each name on its own and whole: an empty one, one holding CR LF or a zero byte included.
  Children members(*node);
  while (!members.Done()) {
    const std::string* name = nullptr;
    members.Next(name);
    names.push_back(OutKeepingZeros(*name));
  }
  return static_cast<int>(names.size());
}

int JsonDocument::Count(std::string_view path) const {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  return node && node->is_array() ? static_cast<int>(node->size()) : 0;
}

JsonDocument JsonDocument::GetDocument(std::string_view path) const {
  JsonDocument copy;
  // A copy of nothing is the copy of an empty JSON text, which reads as null.
  copy.Parse(GetJson(path));
  return copy;
}

JsonDocument JsonDocument::GetElementDocument(int index, std::string_view path) const {
  JsonDocument copy;
  // A copy of nothing is the copy of an empty JSON text, which reads as null.
  copy.Parse(GetElementText(index, path, true));
  return copy;
}

std::string JsonDocument::GetElementText(int index, std::string_view path, bool asJson) const {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!node || !node->is_array() || index < 0 || static_cast<std::size_t>(index) >= node->size()) return {};
  const Json& element = (*node)[static_cast<std::size_t>(index)];
  std::string out;
  if (asJson) {
    WriteJson(out, element);
  } else {
    if (!element.is_string()) return {};
    out = element.get<std::string>();
  }
  return Out(std::move(out));
}

namespace {

// A value as stored in text form: backslashes travel as U+2400.
Json StoredText(std::string_view value) {
  return Json(ReplaceInUtf8(AnsiToUtf8(value), "\\", kU2400));
}

// The object merge of the engine's library: strings, booleans and missing members are replaced,
// objects merged, arrays appended to.
bool Extend(Json& target, const Json& source) {
  if (target.is_array()) {
    if (source.is_array()) {
      for (const Json& element : source) target.push_back(element);
    } else {
      target.push_back(source);
    }
    return true;
  }
  if (!source.is_object()) return false;
  for (auto it = source.begin(); it != source.end(); ++it) {
    auto existing = target.find(it.key());
    if (existing == target.end() || existing->is_string() || existing->is_boolean() || existing->is_null()) {
      target[it.key()] = it.value();
    } else if (existing->is_object() || existing->is_array()) {
      if (!Extend(*existing, it.value())) return false;
    } else {
      return false;  // a number: the library's merge fails here
    }
  }
  return true;
}

}  // namespace

namespace {

// How deep a value stored at the absolute path `absolute` may nest: every step of the path is
// one level of the document around it, and the whole document never nests deeper than a text
// that Parse accepts. So no change can make a walk over the document recurse deeper than a
// parsed text does.
int RoomAt(std::string_view absolute) {
  std::string head;
  std::vector<Step> steps;
  ParseSteps(absolute, head, steps);
  return JsonDocument::kMaxDepth -
         static_cast<int>(std::min(steps.size(), static_cast<std::size_t>(JsonDocument::kMaxDepth) + 1));
}

// Pads `array` with nulls up to `index`, as an assignment past the end does in JavaScript; but
// an index far beyond the end would fill memory with nulls, so growth beyond
// JsonDocument::kMaxArrayGrowth elements is refused.
bool GrowToHold(Json& array, std::size_t index) {
  if (index >= array.size() && index - array.size() >= JsonDocument::kMaxArrayGrowth) return false;
  while (array.size() <= index) array.push_back(nullptr);
  return true;
}

// Stores `value` at the end of `absolute`; the parent must exist.
bool StoreAt(JsonDocument::State& state, const std::string& absolute, const std::string& variable,
             Json value, bool removeWhenDiscarded) {
  std::string head;
  std::vector<Step> steps;
  if (!ParseSteps(absolute, head, steps) || head != variable) return false;
  if (steps.empty()) {
    state.value = std::move(value);
    return true;
  }
  Json* parent = &state.value;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    parent = StepInto(parent, steps[i]);
    if (!parent) return false;
  }
  const Step& last = steps.back();
  if (parent->is_object()) {
    if (removeWhenDiscarded) {
      parent->erase(last.name);
    } else {
      (*parent)[last.name] = std::move(value);
    }
    return true;
  }
  if (parent->is_array() && last.isIndex) {
    if (removeWhenDiscarded) {
      if (last.index < parent->size()) (*parent)[last.index] = nullptr;
      return true;
    }
    if (!GrowToHold(*parent, last.index)) return false;
    (*parent)[last.index] = std::move(value);
    return true;
  }
  return false;
}

}  // namespace

bool JsonDocument::SetValue(std::string_view path, std::string_view value, bool asJson) {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!asJson) return StoreAt(*state_, absolute, variableName_, StoredText(value), false);
  const int room = RoomAt(absolute);
  if (node && node->is_object()) {
    // The merged members land inside the object at `absolute`, as the source's own do.
    Json source;
    if (!ParseJsonText(value.empty() ? std::string("{}") : AnsiToUtf8(value), source, room)) return false;
    Json merged = *node;
    if (!Extend(merged, source)) return false;
    *node = std::move(merged);
    return true;
  }
  if (value.empty()) return StoreAt(*state_, absolute, variableName_, Json(), true);
  Json parsed;
  if (!ParseJsonText(AnsiToUtf8(value), parsed, room)) return false;
  return StoreAt(*state_, absolute, variableName_, std::move(parsed), false);
}

bool JsonDocument::SetByExpression(std::string_view path, std::string_view expression) {
  std::string absolute;
  Json computed;
  state_->Locate(path, variableName_, absolute, computed);
  Json parsed;
  if (!ParseJsonText(AnsiToUtf8(expression), parsed, RoomAt(absolute))) return false;
  return StoreAt(*state_, absolute, variableName_, std::move(parsed), false);
}

bool JsonDocument::Append(std::string_view value, std::string_view path, bool asJson, bool atFront) {
  std::string absolute;
  Json computed;
  state_->Locate(path, variableName_, absolute, computed);
  // The element lands one level inside the array at `absolute`.
  const int room = RoomAt(absolute) - 1;
  if (room < 0) return false;
  Json* node = state_->Find(absolute, variableName_);
  if (!node || !node->is_array()) {
    if (!StoreAt(*state_, absolute, variableName_, Json::array(), false)) return false;
    node = state_->Find(absolute, variableName_);
    if (!node) return false;
  }
  Json element;
  if (asJson) {
    if (!ParseJsonText(AnsiToUtf8(value), element, room)) return false;
  } else {
    element = Json(AnsiToUtf8(value));
  }
  if (atFront) {
    node->insert(node->begin(), std::move(element));
  } else {
    node->push_back(std::move(element));
  }
  return true;
}

bool JsonDocument::SetElement(int index, std::string_view path, std::string_view value, bool asJson) {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!node || !node->is_array() || index < 0) return false;
  Json element;
  if (asJson) {
    // The element lands one level inside the array at `absolute`.
    if (!ParseJsonText(AnsiToUtf8(value), element, RoomAt(absolute) - 1)) return false;
  } else {
    element = Json(AnsiToUtf8(value));
  }
  if (!GrowToHold(*node, static_cast<std::size_t>(index))) return false;
  (*node)[static_cast<std::size_t>(index)] = std::move(element);
  return true;
}

bool JsonDocument::RemoveElement(int index, std::string_view path) {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!node || !node->is_array() || index < 0) return false;
  if (static_cast<std::size_t>(index) < node->size()) node->erase(static_cast<std::size_t>(index));
  return true;
}

bool JsonDocument::Remove(std::string_view path) {
  std::string absolute;
  Json computed;
  state_->Locate(path, variableName_, absolute, computed);
  std::string head;
  std::vector<Step> steps;
  if (!ParseSteps(absolute, head, steps) || head != variableName_ || steps.empty()) return false;
  Json* parent = &state_->value;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    parent = StepInto(parent, steps[i]);
    if (!parent) return false;
  }
  if (parent->is_object()) {
    parent->erase(steps.back().name);
    return true;
  }
  if (parent->is_array() && steps.back().isIndex) {
    // "delete" on an element leaves a hole, as the engine does.
    if (steps.back().index < parent->size()) (*parent)[steps.back().index] = nullptr;
    return true;
  }
  return false;
}

bool JsonDocument::SetNumber(std::string_view path, double number) {
  std::string absolute;
  Json computed;
  state_->Locate(path, variableName_, absolute, computed);
  return StoreAt(*state_, absolute, variableName_, Json(number), false);
}

double JsonDocument::GetNumber(std::string_view path) const {
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!node || node->is_null() || node->is_object()) return 0;
  if (node->is_number()) return NumberOf(*node);
  if (node->is_boolean()) return node->get<bool>() ? 1 : 0;
  // A string, or an array through its text as Number() takes it ([2.5] is 2.5).
  std::string text;
  WriteText(text, *node);
  double number = JavaScriptNumber(text);
  return std::isnan(number) ? 0 : number;
}

int JsonDocument::LeafValues(std::vector<std::string>& values, std::string_view path, bool recursive) const {
  values.clear();
  std::string absolute;
  Json computed;
  Json* node = state_->Locate(path, variableName_, absolute, computed);
  if (!node || !node->is_structured()) return 0;
  // The values travel as one text joined with the separator and split again, so a value that
  // holds the separator comes out in pieces and an empty last value is dropped. The split runs
  // on the UTF-8 text, where no character can end in the separator's first byte, and a value's
  // zero byte ends that value only, not the whole list.
  std::string joined;
  bool first = true;
  std::vector<Children> stack;
  stack.emplace_back(*node);
  while (!stack.empty()) {
    Children& frame = stack.back();
    if (frame.Done()) {
      stack.pop_back();
      continue;
    }
    const std::string* name = nullptr;
    const Json& child = frame.Next(name);
    if (child.is_structured()) {
      if (recursive) stack.emplace_back(child);
    } else if (!child.is_null()) {
      if (!first) joined += kLeafSeparator;
      first = false;
      std::string text;
      WriteText(text, child);
      joined.append(text, 0, text.find('\0'));
    }
  }
  if (joined.empty()) return 0;
  for (std::size_t start = 0;;) {
    std::size_t at = joined.find(kLeafSeparator, start);
    if (at == std::string::npos) {
      if (start < joined.size()) values.push_back(Out(joined.substr(start)));
      break;
    }
    values.push_back(Out(joined.substr(start, at - start)));
    start = at + kLeafSeparator.size();
  }
  return static_cast<int>(values.size());
}

namespace {

// White space that Number() ignores around a number: the ASCII blanks and line ends, no-break
// space, the byte-order mark, the line and paragraph separators and the other space separators.
bool IsJavaScriptSpace(std::uint32_t cp) {
  return cp == 0x09 || cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x20 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// A decimal literal as Number() reads it: sign, digits with an optional point (at least one
// digit on either side), optional exponent.
bool IsDecimalLiteral(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++digits;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

double JavaScriptNumber(std::string_view utf8) {
  // Trim the white space Number() ignores, at both ends.
  std::size_t begin = utf8.size(), end = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::size_t start = pos;
    if (!IsJavaScriptSpace(DecodeUtf8(utf8, pos))) {
      if (begin == utf8.size()) begin = start;
      end = pos;
    }
  }
  if (begin >= end) return 0;  // empty or only white space
  std::string_view s = utf8.substr(begin, end - begin);
  const double infinity = std::numeric_limits<double>::infinity();
  if (s == "Infinity" || s == "+Infinity") return infinity;
  if (s == "-Infinity") return -infinity;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    double value = 0;
    for (char c : s.substr(2)) {
      if (!IsHexDigit(c)) return std::nan("");
      value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
  }
  if (!IsDecimalLiteral(s)) return std::nan("");
  bool negative = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') s.remove_prefix(1);
  double value = 0;
  auto [stop, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) value = NumberOverflows(s) ? infinity : 0;
  else if (ec != std::errc() || stop != s.data() + s.size()) return std::nan("");
  return negative ? -value : value;
}

std::string JavaScriptNumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";
  std::string sign = value < 0 ? "-" : "";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  std::string sci(buffer, end);  // d.ddde+XX, shortest round trip
  std::size_t e = sci.find('e');
  std::string digits = sci.substr(0, 1) + (e > 2 ? sci.substr(2, e - 2) : std::string());
  int exponent = std::stoi(sci.substr(e + 1));
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;  // the decimal point sits after n digits
  std::string out;
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += "e";
    out += n - 1 >= 0 ? "+" : "-";
    out += std::to_string(std::abs(n - 1));
  }
  return sign + out;
}

}  // namespace mm
