// The image library loaded on first use gives the very bytes that Magick++, linked, gives
// for the same steps: read from memory, Lanczos to an exact size, RGBA out.
#include "art/image_library.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

// The reference path: resizes in place, so the caller's image is changed, and returns tightly
// packed RGBA. The filter has to be set before the resize to have an effect on it.
RgbaImage pixels_of(Magick::Image& image, int width, int height) {
  image.filterType(Magick::LanczosFilter);
  Magick::Geometry size(static_cast<size_t>(width), static_cast<size_t>(height));
  // In Magick++ this flag means the aspect ratio is ignored. Without it, 300x170 asked to become
  // 120x60 would be fitted to about 106x60, and the buffer size would no longer match.
  size.aspect(true);
  image.resize(size);
  RgbaImage out;
  out.width = width;
  out.height = height;
  // Sized before the write, which fills the memory it is given: 4 bytes a pixel, so 120x60 needs
  // 28800.
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  image.write(0, 0, static_cast<size_t>(width), static_cast<size_t>(height), "RGBA", Magick::CharPixel,
              out.pixels.data());
  return out;
}

RgbaImage linked_decode(const std::string& bytes, int width, int height) {
  Magick::Image image;
  // Magick++ otherwise throws on mere warnings, which would end the comparison although the
  // picture was read.
  image.quiet(true);
  image.read(Magick::Blob(bytes.data(), bytes.size()));
  return pixels_of(image, width, height);
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ImageLibraryTest, SameBytesAsTheLinkedLibrary) {
  // Magick++ has to be initialised before its first image is made.
  Magick::InitializeMagick(nullptr);
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
  };
  const Case cases[] = {
      {"DDS down", file_bytes(fs::path(TARVSD_TEST_DATA) / "menu_two_halves.dds"), 1200, 600},
      {"DDS up, other aspect", file_bytes(fs::path(TARVSD_TEST_DATA) / "menu_two_halves.dds"), 97, 403},
      {"PNG with alpha", test::gradient_png(300, 170), 120, 60},
  };
  for (const Case& c : cases) {
    const RgbaImage lazy = decode_scaled_rgba(c.bytes, c.width, c.height);
    const RgbaImage linked = linked_decode(c.bytes, c.width, c.height);
    EXPECT_EQ(lazy.width, c.width) << c.name;
    EXPECT_EQ(lazy.height, c.height) << c.name;
    // No tolerance: a different filter, channel order or rounding in a single pixel fails the
    // case.
    EXPECT_TRUE(lazy.pixels == linked.pixels) << c.name;
  }

  RgbaImage raw;
  raw.width = 300;
  raw.height = 170;
  // Decoded at its own size, so both sides below start from the same pixels and any difference
  // comes from scale_rgba() itself.
  raw.pixels = linked_decode(test::gradient_png(300, 170), 300, 170).pixels;
  Magick::Image image(300, 170, "RGBA", Magick::CharPixel, raw.pixels.data());
  image.quiet(true);
  EXPECT_TRUE(scale_rgba(raw, 71, 40).pixels == pixels_of(image, 71, 40).pixels);
}

// Covers unknown data and no data at all: both must give an exception, not an empty picture.
TEST(ImageLibraryTest, UndecodableBytesThrow) {
  EXPECT_THROW(decode_scaled_rgba("not a picture at all", 10, 10), std::runtime_error);
  EXPECT_THROW(decode_scaled_rgba("", 10, 10), std::runtime_error);
}

}  // namespace
}  // namespace tarvsd
