#pragma once
// Conversion between code page 936 (program text), UTF-8 (the network, libraries, file names on
// Linux) and UTF-16 (the platform's wide form).
//
// The rules are those of the platform conversion the program was built around: an invalid
// UTF-8 sequence (a stray byte, or the well-formed start of a sequence that breaks off) becomes
// one U+FFFD, every character code page 936 lacks (U+FFFD and the byte-order mark included)
// becomes "?", and input ends at its first zero byte (zero unit for wide text).

#include <cstdint>
#include <string>
#include <string_view>

#include "util/text.h"

namespace mm {

enum class CodePage { Utf8 = 65001, Gbk = 936 };

// Wide text: UTF-16LE code units in a byte string, two bytes a unit, ending with one zero unit
// when produced here. Empty input gives empty output.
Bytes MultiByteToWide(std::string_view bytes, CodePage codePage);
// The bytes up to the first zero byte of the result; no terminator.
Bytes WideToMultiByte(std::string_view wide, CodePage codePage);

// UTF-8 bytes to program text: WideToMultiByte(MultiByteToWide(bytes, Utf8), Gbk).
std::string Utf8ToAnsi(std::string_view bytes);

// What the conversion to program text makes of a character code page 936 lacks.
enum class Unmappable {
  kQuestionMark,
  // The percent-encoding of its UTF-8 bytes, upper-case hex ("%ED%95%9C" for U+D55C): what a
  // browser sends for it in an address, where a "?" would cut the path and start a query. An
  // ill-formed piece of UTF-8 keeps its own bytes so, and the site gets back what it sent.
  kPercentEncoded,
};
// Appends the program text of the UTF-8 `bytes` to `out`, as Utf8ToAnsi converts them but
// without its stop at a zero byte (a zero byte stays one).
void AppendUtf8AsAnsi(std::string& out, std::string_view bytes, Unmappable unmappable);
// Program text to UTF-8, for libraries that need it (JSON, PCRE2, Qt). Bytes that are not valid
// code page 936 become U+FFFD.
std::string AnsiToUtf8(std::string_view text);

// A UTF-8 literal in the source as program text: Gbk("青柚") is the code-page-936 bytes of the
// same characters. The sources are UTF-8; the program's text is not.
std::string Gbk(std::string_view utf8);

// One Unicode code point as program text; a code point code page 936 lacks (and anything that
// is no character: zero, a surrogate, beyond U+10FFFF) gives "?".
std::string CodePointToAnsi(std::uint32_t codePoint);

// The well-formed UTF-8 sequence at bytes[pos] (RFC 3629: no overlongs, no surrogates): its
// length, 1 to 4, with its code point in `cp`; 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t pos, std::uint32_t& cp);
// The bytes from bytes[pos], where no well-formed sequence starts, that the conversion turns
// into one U+FFFD: the start of a sequence that breaks off, or one stray byte.
std::size_t IllFormedUtf8Length(std::string_view bytes, std::size_t pos);

// Appends the UTF-8 form of `cp` (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, std::uint32_t cp);

// Strict check: the whole input is well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);

}  // namespace mm
