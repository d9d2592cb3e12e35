/*
 * Converts between program text and UTF-16 in two passes of the Windows converter: the first call,
 * with no buffer, measures the result and the second fills a buffer of exactly that size. A failed
 * conversion measures 0 and gives an empty string.
 */
#include "win32/wide_text.h"

#include <windows.h>

namespace mm {

std::wstring ToWide(std::string_view programText) {
  // Empty input returns at once, so the converter is only ever asked about a positive count.
  if (programText.empty()) return {};
  const int size = static_cast<int>(programText.size());
  // A return of 0 means the conversion failed; the result is then empty.
  const int length = MultiByteToWideChar(936, 0, programText.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(936, 0, programText.data(), size, wide.data(), length);
  // Program text has no zero bytes; a window text ends at the first one anyway.
  if (const auto zero = wide.find(L'\0'); zero != std::wstring::npos) wide.resize(zero);
  return wide;
}

std::string FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(936, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) WideCharToMultiByte(936, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  // As in ToWide, everything from the first zero on is dropped.
  if (const auto zero = bytes.find('\0'); zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

}  // namespace mm
