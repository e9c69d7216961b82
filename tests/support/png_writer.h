#pragma once
// Small PNG fixtures written without an image library.
#include <cstdint>
#include <string>

namespace tarvsd::test {

// The bytes of a `width` x `height` RGB picture in one colour.
std::string solid_png(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The bytes of a `width` x `height` RGBA picture whose every channel changes across it.
std::string gradient_png(int width, int height);

}  // namespace tarvsd::test
