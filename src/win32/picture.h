#pragma once
// A decoded picture for a picture box, read with the Windows Imaging Component: JPEG, PNG, GIF
// (its first frame), BMP, icon and cursor. Any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/text.h"

namespace mm::win {

struct Picture {
  int width = 0;
  int height = 0;
  // Top-down rows of blue, green, red and an unused byte, transparency already laid over
  // `background`.
  std::vector<std::uint8_t> pixels;
};

// Null when the bytes are no picture WIC can read.
std::shared_ptr<const Picture> DecodePicture(const Bytes& data, std::uint32_t background);

}  // namespace mm::win
