#pragma once
#include <cstdint>
#include <vector>

namespace tarvsd {

// Raw pixels as the pictures pass between decoding, scaling and the window.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top to bottom, RGBA, straight alpha
};

}  // namespace tarvsd
