#include "util/encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace mm {

namespace {

std::string_view UpToZeroByte(std::string_view bytes) {
  std::size_t zero = bytes.find('\0');
  return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

std::string_view UpToZeroUnit(std::string_view wide) {
  std::size_t units = wide.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    if (wide[2 * i] == '\0' && wide[2 * i + 1] == '\0') return wide.substr(0, 2 * i);
  }
  return wide.substr(0, units * 2);
}

void AppendUnit(Bytes& out, std::uint16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

void AppendCodePoint(Bytes& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    AppendUnit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
    AppendUnit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    AppendUnit(out, static_cast<std::uint16_t>(cp));
  }
}

// Length of the well-formed UTF-8 sequence at bytes[pos] (RFC 3629: no overlongs, no
// surrogates, nothing above U+10FFFF), or 0 when the bytes there are not one.
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t pos, std::uint32_t& cp) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  std::size_t left = bytes.size() - pos;
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  auto cont = [&](std::size_t i) { return i < left && (b(i) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return 0;
    cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    return 4;
  }
  return 0;
}

// Bytes at bytes[pos] that begin a well-formed sequence but break off before its end (the
// "maximal subpart" of Unicode's recommended practice, at least 1). The platform converter turns
// each such piece, not each byte, into one U+FFFD, so "\xE6\x8A" before ASCII is one character.
std::size_t IllFormedLengthAt(std::string_view bytes, std::size_t pos) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  std::size_t left = bytes.size() - pos;
  unsigned char c = b(0);
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t len = 1;
  if (len < left && b(len) >= low && b(len) <= high) {
    ++len;
    while (len < need && len < left && (b(len) & 0xC0) == 0x80) ++len;
  }
  return len;
}

Bytes Utf8ToWide(std::string_view bytes) {
  Bytes out;
  out.reserve(bytes.size() * 2 + 2);
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::uint32_t cp = 0;
    std::size_t len = Utf8SequenceAt(bytes, pos, cp);
    if (len == 0) {
      AppendUnit(out, 0xFFFD);
      pos += IllFormedLengthAt(bytes, pos);
    } else {
      AppendCodePoint(out, cp);
      pos += len;
    }
  }
  return out;
}

// A lead byte (0x81..0xFE) followed by a byte in the trail range (0x40..0xFE without 0x7F).
bool IsGbkPair(unsigned char lead, unsigned char trail) {
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

#ifndef _WIN32

// One iconv descriptor per thread and direction; iconv_t is not safe to share between threads.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (Ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in`; where a character cannot be converted (or is not valid input) it writes
  // `replacement` and skips that one character: a UTF-16 unit or surrogate pair, a CP936 byte
  // or byte pair.
  std::string Convert(std::string_view in, std::string_view replacement, bool utf16Input) {
    std::string out;
    if (!Ok()) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      std::size_t dstLeft = out.size() - used;
      std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL: replace one unit of input and go on.
      std::size_t skip = 1;
      if (utf16Input) {
        skip = 2;
        if (srcLeft >= 4) {
          auto u = static_cast<std::uint16_t>(static_cast<unsigned char>(src[0]) |
                                              (static_cast<unsigned char>(src[1]) << 8));
          auto v = static_cast<std::uint16_t>(static_cast<unsigned char>(src[2]) |
                                              (static_cast<unsigned char>(src[3]) << 8));
          if (u >= 0xD800 && u <= 0xDBFF && v >= 0xDC00 && v <= 0xDFFF) skip = 4;
        }
      } else if (srcLeft >= 2 && IsGbkPair(static_cast<unsigned char>(src[0]),
                                           static_cast<unsigned char>(src[1]))) {
        // A lead and a trail byte that the table leaves unassigned: one unknown character of
        // two bytes. Anything else costs one byte, so the ASCII after a stray 0xFF or a lone
        // lead byte survives.
        skip = 2;
      }
      skip = std::min(skip, srcLeft);
      if (out.size() - used < replacement.size() + 16) out.resize(out.size() * 2 + 16);
      out.replace(used, replacement.size(), replacement);
      used += replacement.size();
      src += skip;
      srcLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

Iconv& WideToGbk() {
  thread_local Iconv cd("CP936", "UTF-16LE");
  return cd;
}
Iconv& GbkToWide() {
  thread_local Iconv cd("UTF-16LE", "CP936");
  return cd;
}
Iconv& WideToUtf8() {
  thread_local Iconv cd("UTF-8", "UTF-16LE");
  return cd;
}

#endif

// Code page 936 as two lookup tables, built once from the platform's own table (iconv's on
// Linux, the system's on Windows): the bytes of every code point of the Basic Multilingual Plane (code page 936 has nothing beyond it), and the code point
// of every two-byte code. The catalogue answers are large, and converting them through iconv
// one character at a time (UTF-8 to UTF-16 to code page 936) was most of the cost of reading
// one; a lookup per character gives the same bytes.
class Cp936Tables {
 public:
  static const Cp936Tables& Get() {
    static const Cp936Tables tables;
    return tables;
  }

  // The bytes of `cp` (< 0x10000): 0 when code page 936 lacks it, a value below 0x100 for a
  // single byte (only the euro sign, 0x80), else lead << 8 | trail.
  std::uint16_t Encode(std::uint32_t cp) const { return cp < 0x10000 ? toGbk_[cp] : 0; }
  // The code point of the pair lead, trail (IsGbkPair), or 0 when it is unassigned.
  std::uint16_t DecodePair(unsigned char lead, unsigned char trail) const {
    return toUnicode_[(lead - 0x80u) * 256u + trail];
  }
  // The code point of a single byte from 0x80, or 0.
  std::uint16_t DecodeSingle(unsigned char byte) const { return singles_[byte - 0x80u]; }

 private:
  Cp936Tables() : toGbk_(0x10000, 0), toUnicode_(0x80 * 256, 0), singles_(0x80, 0) { Fill(); }

#ifdef _WIN32
  // Windows: the system's own code page 936, asked one character at a time (about 24,000
  // calls, once). Invalid input is refused rather than turned into a default character, and
  // no "best fit" stands in for a character the code page lacks, so the rules stay those of the
  // table alone.
  void Fill() {
    std::vector<int> hits(0x10000, 0);
    auto decode = [](const char* bytes, int length) -> std::uint16_t {
      wchar_t unit[2];
      int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, length, unit, 2);
      return n == 1 ? static_cast<std::uint16_t>(unit[0]) : 0;
    };
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        std::uint16_t cp = decode(pair, 2);
        if (cp == 0) continue;
        toUnicode_[(lead - 0x80u) * 256u + trail] = cp;
        if (hits[cp]++ == 0) toGbk_[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
      }
    }
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const char single = static_cast<char>(byte);
      std::uint16_t cp = decode(&single, 1);
      if (cp == 0) continue;
      singles_[byte - 0x80] = cp;
      if (hits[cp]++ == 0) toGbk_[cp] = static_cast<std::uint16_t>(byte);
    }
    // A code point that several codes decode to is encoded as the system encodes it.
    for (std::uint32_t cp = 0x80; cp < 0x10000; ++cp) {
      if (hits[cp] < 2) continue;
      const wchar_t unit = static_cast<wchar_t>(cp);
      unsigned char bytes[2];
      BOOL usedDefault = FALSE;
      int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &unit, 1, reinterpret_cast<char*>(bytes), 2,
                                  nullptr, &usedDefault);
      toGbk_[cp] = usedDefault ? 0
                   : n == 2    ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1])
                   : n == 1    ? bytes[0]
                               : 0;
    }
  }

#else
  void Fill() {
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    std::vector<int> hits(0x10000, 0);  // how many codes decode to each code point
    FillPairs(cd, hits);
    FillSingles(cd, hits);
    iconv_close(cd);
    SettleShared(hits);
  }

  void FillPairs(iconv_t cd, std::vector<int>& hits) {
    // Every pair in one buffer; an unassigned pair stops iconv, and it goes on after it.
    std::string pairs;
    std::vector<std::uint16_t> codes;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        pairs += static_cast<char>(lead);
        pairs += static_cast<char>(trail);
        codes.push_back(static_cast<std::uint16_t>(lead << 8 | trail));
      }
    }
    std::string wide(pairs.size(), '\0');  // one unit (two bytes) a pair
    std::size_t done = 0;  // pairs handled
    while (done < codes.size()) {
      char* src = pairs.data() + 2 * done;
      std::size_t srcLeft = pairs.size() - 2 * done;
      char* dst = wide.data();
      std::size_t dstLeft = wide.size();
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      std::size_t converted = (pairs.size() - 2 * done - srcLeft) / 2;
      for (std::size_t i = 0; i < converted; ++i) {
        auto cp = static_cast<std::uint16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                             static_cast<unsigned char>(wide[2 * i + 1]) << 8);
        std::uint16_t code = codes[done + i];
        toUnicode_[((code >> 8) - 0x80u) * 256u + (code & 0xFF)] = cp;
        if (hits[cp]++ == 0) toGbk_[cp] = code;
      }
      done += converted;
      if (r == static_cast<std::size_t>(-1)) ++done;  // the pair iconv refused
    }
  }

  void FillSingles(iconv_t cd, std::vector<int>& hits) {
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      char in = static_cast<char>(byte);
      char* src = &in;
      std::size_t srcLeft = 1;
      unsigned char out[4];
      char* dst = reinterpret_cast<char*>(out);
      std::size_t dstLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && dstLeft == 2) {
        auto cp = static_cast<std::uint16_t>(out[0] | out[1] << 8);
        singles_[byte - 0x80] = cp;
        if (hits[cp]++ == 0) toGbk_[cp] = static_cast<std::uint16_t>(byte);
      }
    }
  }

  // A code point that several codes decode to is encoded as iconv itself encodes it.
  void SettleShared(const std::vector<int>& hits) {
    Iconv& encoder = WideToGbk();
    for (std::uint32_t cp = 0x80; cp < 0x10000; ++cp) {
      if (hits[cp] < 2) continue;
      Bytes wide;
      AppendUnit(wide, static_cast<std::uint16_t>(cp));
      std::string bytes = encoder.Convert(wide, "", true);
      toGbk_[cp] = bytes.size() == 2 ? static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                                                   static_cast<unsigned char>(bytes[1]))
                   : bytes.size() == 1 ? static_cast<unsigned char>(bytes[0])
                                       : 0;
    }
  }

#endif

  std::vector<std::uint16_t> toGbk_;
  std::vector<std::uint16_t> toUnicode_;
  std::vector<std::uint16_t> singles_;
};

// How many bytes from `pos` are ASCII, looked at eight at a time.
std::size_t AsciiRun(std::string_view bytes, std::size_t pos) {
  std::size_t start = pos;
  while (pos + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, 8);
    if (word & 0x8080808080808080ull) break;
    pos += 8;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos - start;
}

#ifdef _WIN32

// Code page 936 to UTF-16 by table, with the replacement rules of the Linux conversion: a pair
// in the lead and trail ranges that the table leaves unassigned is one U+FFFD, any other byte
// it cannot read is one U+FFFD and costs one byte, so the ASCII after it survives. (The
// system's own conversion gives "?" for a lone lead byte at the end instead.)
Bytes GbkToWideByTable(std::string_view in) {
  const Cp936Tables& tables = Cp936Tables::Get();
  Bytes out;
  out.reserve(in.size() * 2 + 2);
  for (std::size_t pos = 0; pos < in.size();) {
    auto lead = static_cast<unsigned char>(in[pos]);
    if (lead < 0x80) {
      AppendUnit(out, lead);
      ++pos;
    } else if (pos + 1 < in.size() && IsGbkPair(lead, static_cast<unsigned char>(in[pos + 1]))) {
      std::uint16_t cp = tables.DecodePair(lead, static_cast<unsigned char>(in[pos + 1]));
      AppendUnit(out, cp ? cp : 0xFFFD);
      pos += 2;
    } else {
      std::uint16_t cp = tables.DecodeSingle(lead);
      AppendUnit(out, cp ? cp : 0xFFFD);
      ++pos;
    }
  }
  return out;
}

// UTF-16 to code page 936 by table: every character the code page lacks is one "?", a
// surrogate pair (a character beyond the Basic Multilingual Plane) included, where the system's
// conversion would give one "?" for each half.
std::string WideToGbkByTable(std::string_view wide) {
  const Cp936Tables& tables = Cp936Tables::Get();
  auto unitAt = [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                      static_cast<unsigned char>(wide[2 * i + 1]) << 8);
  };
  const std::size_t units = wide.size() / 2;
  std::string out;
  out.reserve(units * 2);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint16_t unit = unitAt(i);
    if (unit < 0x80) {
      out += static_cast<char>(unit);
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF) {
      ++i;  // the low half goes with it
      out += '?';
      continue;
    }
    std::uint16_t code = unit >= 0xD800 && unit <= 0xDFFF ? 0 : tables.Encode(unit);
    if (code == 0) {
      out += '?';
    } else if (code < 0x100) {
      out += static_cast<char>(code);
    } else {
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    }
  }
  return out;
}

#endif

}  // namespace

Bytes MultiByteToWide(std::string_view bytes, CodePage codePage) {
  std::string_view in = UpToZeroByte(bytes);
  if (in.empty()) return {};
  Bytes out;
  if (codePage == CodePage::Utf8) {
    out = Utf8ToWide(in);
  } else {
#ifdef _WIN32
    out = GbkToWideByTable(in);
#else
    out = GbkToWide().Convert(in, "\xFD\xFF", false);
#endif
  }
  out.append(2, '\0');
  return out;
}

Bytes WideToMultiByte(std::string_view wide, CodePage codePage) {
  std::string_view in = UpToZeroUnit(wide);
  if (in.empty()) return {};
#ifdef _WIN32
  if (codePage == CodePage::Gbk) return WideToGbkByTable(in);
  // The system's UTF-8 encoder turns a lone surrogate into U+FFFD, as iconv's path does.
  const wchar_t* w = reinterpret_cast<const wchar_t*>(in.data());
  int units = static_cast<int>(in.size() / 2);
  int n = WideCharToMultiByte(CP_UTF8, 0, w, units, nullptr, 0, nullptr, nullptr);
  Bytes out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, units, out.data(), n, nullptr, nullptr);
  return out;
#else
  if (codePage == CodePage::Utf8) return WideToUtf8().Convert(in, "\xEF\xBF\xBD", true);
  return WideToGbk().Convert(in, "?", true);
#endif
}

void AppendUtf8AsAnsi(std::string& out, std::string_view in, Unmappable unmappable) {
  // Straight from UTF-8 to code page 936 with the rules of the round trip through UTF-16: an
  // ill-formed piece is one U+FFFD, and that or any other character the code page lacks is "?"
  // or its percent-encoding.
  const Cp936Tables& tables = Cp936Tables::Get();
  const bool percent = unmappable == Unmappable::kPercentEncoded;
  const std::size_t before = out.size();
  // Never longer than the input, no character grows on the way; percent-encoded, at most
  // three bytes a byte.
  out.resize(before + in.size() * (percent ? 3 : 1));
  char* o = out.data() + before;
  auto unmapped = [&](std::string_view utf8) {
    if (!percent) {
      *o++ = '?';
      return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char byte : utf8) {
      auto b = static_cast<unsigned char>(byte);
      *o++ = '%';
      *o++ = kHex[b >> 4];
      *o++ = kHex[b & 0x0F];
    }
  };
  for (std::size_t pos = 0; pos < in.size();) {
    std::size_t ascii = AsciiRun(in, pos);
    std::memcpy(o, in.data() + pos, ascii);
    o += ascii;
    pos += ascii;
    if (pos >= in.size()) break;
    std::uint32_t cp = 0;
    std::size_t len = Utf8SequenceAt(in, pos, cp);
    if (len == 0) {
      std::size_t piece = IllFormedLengthAt(in, pos);
      unmapped(in.substr(pos, piece));
      pos += piece;
      continue;
    }
    std::uint16_t code = tables.Encode(cp);
    if (code == 0) {
      unmapped(in.substr(pos, len));
    } else if (code < 0x100) {
      *o++ = static_cast<char>(code);
    } else {
      *o++ = static_cast<char>(code >> 8);
      *o++ = static_cast<char>(code & 0xFF);
    }
    pos += len;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string Utf8ToAnsi(std::string_view bytes) {
  std::string out;
  AppendUtf8AsAnsi(out, UpToZeroByte(bytes), Unmappable::kQuestionMark);
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  // What the conversion through UTF-16 gives, by table: a byte or pair the code page does not assign is one U+FFFD (a
  // pair in the lead and trail ranges counts as one unknown character).
  const Cp936Tables& tables = Cp936Tables::Get();
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t ascii = AsciiRun(text, pos);
    out.append(text.data() + pos, ascii);
    pos += ascii;
    if (pos >= text.size()) break;
    auto lead = static_cast<unsigned char>(text[pos]);
    if (pos + 1 < text.size() && IsGbkPair(lead, static_cast<unsigned char>(text[pos + 1]))) {
      std::uint16_t cp = tables.DecodePair(lead, static_cast<unsigned char>(text[pos + 1]));
      AppendUtf8(out, cp ? cp : 0xFFFD);
      pos += 2;
      continue;
    }
    std::uint16_t cp = tables.DecodeSingle(lead);
    AppendUtf8(out, cp ? cp : 0xFFFD);
    ++pos;
  }
  return out;
}

std::string Gbk(std::string_view utf8) { return Utf8ToAnsi(utf8); }

std::string CodePointToAnsi(std::uint32_t codePoint) {
  if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return "?";
  Bytes wide;
  AppendCodePoint(wide, codePoint);
  return WideToMultiByte(wide, CodePage::Gbk);
}

std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t pos, std::uint32_t& cp) {
  return Utf8SequenceAt(bytes, pos, cp);
}

std::size_t IllFormedUtf8Length(std::string_view bytes, std::size_t pos) {
  return IllFormedLengthAt(bytes, pos);
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::uint32_t cp = 0;
    std::size_t len = Utf8SequenceAt(bytes, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

}  // namespace mm
