#pragma once
// The window's edge: program text (code page 936) becomes UTF-16 for the W functions and back,
// with code page 936 named explicitly, never the system's ANSI code page.

#include <string>
#include <string_view>

namespace mm {

std::wstring ToWide(std::string_view programText);
std::string FromWide(std::wstring_view text);

}  // namespace mm
