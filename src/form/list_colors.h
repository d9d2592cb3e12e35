#pragma once
// The colour records of the result list's colorizer, the same for both windows. Colours are
// COLORREF values, 0x00BBGGRR.

#include <cstdint>

namespace mm {

using ColorRef = std::uint32_t;

inline constexpr ColorRef MakeColorRef(int red, int green, int blue) {
  return static_cast<ColorRef>(red & 0xFF) | static_cast<ColorRef>(green & 0xFF) << 8 |
         static_cast<ColorRef>(blue & 0xFF) << 16;
}

// The colours of one header item; column -1 marks "no record".
struct HeaderColor {
  int column = -1;
  ColorRef textColor = 0;
  ColorRef backColor = 0;
};

struct CellColor {
  ColorRef textColor = 0;
  ColorRef backColor = 0;
};

}  // namespace mm
