#pragma once
// A JSON value read and changed by JavaScript-style paths such as "page.recordcount" or
// data[0]['vod_name']. The program grew up with the document living in a script engine; the
// rules here are that engine's, kept so answers read exactly as they always did:
//
// - Paths: member names (the first without a dot), [N] for element N of an array, ['name'] for
//   a member by name; the empty path is the root. A path may also begin with the variable name
//   "da" (da, da.page, da['page']). A relative path that merely begins with the letters d and a
//   (data[0]) leads nowhere read as absolute and so is taken as relative. A read also reaches
//   what a script computes: "length" of an array or a string (list.length, s['length']) and
//   the characters of a string (s[0]), counted in UTF-16 units as a script counts them.
// - Members are listed as a script lists them: the names that are array indexes ("0" to
//   "4294967294", no leading zero) first, in ascending numeric order, then the others in the
//   order they were added. MemberNames, LeafValues and every JSON text follow that order.
// - Text in and out is code page 936; inside, the document holds Unicode, so a two-byte
//   character whose second byte is 0x5C is one character, never a backslash.
// - A JSON text is data: it is parsed, never run.
// - Text stored by SetValue carries every backslash as U+2400; every text read out turns U+2400
//   back into a backslash, and JSON text writes it as an escaped backslash, so that the JSON
//   text of a document always reads back as the same value.
//
// Operations report failure as false, 0 or empty text; nothing throws.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mm {

// The last parse error, in the fields the script engine reported.
struct ScriptErrorInfo {
  int Number = 0;
  std::string Source;
  std::string Description;
  std::string HelpFile;
  int HelpContext = 0;
  std::string Text;
  int Line = 0;
  int Column = 0;
};

// What TypeOf reports, numbered as the script engine's callers have always read it.
enum class JsonType : int { Other = -1, NullOrMissing = 0, Boolean = 1, Number = 2, Object = 4, Array = 5, String = 6 };

class JsonDocument {
 public:
  // A new document holds an empty object.
  JsonDocument();
  ~JsonDocument();
  // A copy shares the document (it is a second reference to the same engine).
  JsonDocument(const JsonDocument& other);
  JsonDocument& operator=(const JsonDocument& other);

  void CreateEngine();
  // False when the text is not JSON or reads as null. Deeper nesting than kMaxDepth is refused.
  // `direct` chose how the text was handed to the script engine; both ways read the same value,
  // so it changes nothing here and stays only for callers that pass it.
  bool Parse(std::string_view text, bool direct = false, ScriptErrorInfo* errorInfo = nullptr);
  bool Clear();
  std::string ToJson() const;
  bool SetValue(std::string_view path, std::string_view value, bool asJson = false);
  bool SetByExpression(std::string_view path, std::string_view expression);
  bool NormalizePath(std::string& path) const;
  bool Exists(std::string_view path) const;
  JsonType TypeOf(std::string_view path) const;
  std::string GetText(std::string_view path, bool asJson = false) const;
  // Every name whole, an empty one and one holding CR LF or a zero byte included.
  int MemberNames(std::vector<std::string>& names, std::string_view path = {}) const;
  int Count(std::string_view path = {}) const;
  JsonDocument GetDocument(std::string_view path) const;
  bool Append(std::string_view value, std::string_view path, bool asJson = false, bool atFront = false);
  JsonDocument GetElementDocument(int index, std::string_view path) const;
  std::string GetElementText(int index, std::string_view path, bool asJson = false) const;
  bool SetElement(int index, std::string_view path, std::string_view value, bool asJson = false);
  bool RemoveElement(int index, std::string_view path);
  bool Remove(std::string_view path);
  bool SetNumber(std::string_view path, double number);
  // The value as JavaScript's Number() converts it (a one-element array through its text, a
  // string by JavaScriptNumber below); 0 where that gives NaN or nothing is there.
  double GetNumber(std::string_view path) const;
  std::string GetJson(std::string_view path) const;
  // The texts of the strings, numbers and booleans, in order. They travel as one text joined
  // with "[2020年7月20日20时0分0秒]" and split again, so a value holding that separator comes out
  // in pieces and an empty last value is dropped; a zero byte ends its own value only.
  int LeafValues(std::vector<std::string>& values, std::string_view path = {}, bool recursive = false) const;
  // A new reference to the document's engine: a document that shares this one's value, as a
  // copy does.
  JsonDocument Engine() const { return *this; }

  const std::string& VariableName() const { return variableName_; }

  // The deepest a document nests ("[]" is 1). A text nested deeper is refused by Parse, and a
  // change that would nest the document deeper (a JSON value stored by SetValue,
  // SetByExpression, SetElement or Append) is refused and leaves it as it was, so that no walk
  // over a document ever goes deeper than this.
  static constexpr int kMaxDepth = 512;
  // The most elements an assignment by index may add to an array (the gap is filled with
  // nulls); beyond it the change is refused instead of exhausting memory.
  static constexpr std::size_t kMaxArrayGrowth = 1000000;

  struct State;

 private:
  std::string variableName_ = "da";
  std::shared_ptr<State> state_;
};

// A number as JavaScript writes it: the shortest text that reads back as the same double,
// exponent form from 1e21 and below 1e-6 ("1e+21", "1e-7"), "NaN", "Infinity".
std::string JavaScriptNumberText(double value);

// A text (UTF-8) as JavaScript's Number() reads it: surrounding white space ignored, empty text
// 0, decimal with optional sign and exponent, "0x" hexadecimal, "Infinity" with optional sign;
// NaN for anything else ("inf", "1,2", "12px").
double JavaScriptNumber(std::string_view utf8);

}  // namespace mm
