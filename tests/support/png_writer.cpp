/*
 * Builds PNG files by hand, with zlib for compression and checksums. The public functions fill a
 * pixel string, and png_of turns it into scanlines and wraps them in chunks.
 */
#include "support/png_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace tarvsd::test {
namespace {

void put_be32(std::string& out, std::uint32_t v) {
  // Highest byte first, as PNG wants: 258 becomes 00 00 01 02.
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  // The checksum covers type and data, but the length written above counts the data alone.
  const std::string body = type + data;
  png += body;
  put_be32(png, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGB or RGBA picture from its pixels, row after row.
std::string png_of(int width, int height, bool alpha, const std::string& pixels) {
  std::string ihdr;
  put_be32(ihdr, static_cast<std::uint32_t>(width));
  put_be32(ihdr, static_cast<std::uint32_t>(height));
  // 8 bits, RGB or RGBA, deflate, no filter choice, no interlace
  ihdr += std::string(alpha ? "\x08\x06\x00\x00\x00" : "\x08\x02\x00\x00\x00", 5);
  const std::size_t row = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
  // Each row gains a leading filter byte: a 2 x 2 RGB picture has 6-byte rows and gives 14 bytes
  // here.
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows += '\0';  // no filter
    rows.append(pixels, static_cast<std::size_t>(y) * row, row);
  }
  // Starts as the worst case; compress overwrites it with the real size, to which the string is
  // then cut.
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
               static_cast<uLong>(rows.size())) != Z_OK)
    throw std::runtime_error("zlib failed");
  packed.resize(packed_size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace

std::string solid_png(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::string pixels;
  for (int i = 0; i < width * height; ++i) pixels += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  return png_of(width, height, false, pixels);
}

std::string gradient_png(int width, int height) {
  // Products come before the integer division, or the fractions would all be 0. At x = 3 of width
  // 4, red is 765 / 4 = 191 and alpha 32 + 167 = 199; alpha starts at 32, so no pixel is fully
  // transparent.
  std::string pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels += {static_cast<char>(255 * x / width), static_cast<char>(255 * y / height),
                 static_cast<char>(160 * (x + y) / (width + height)), static_cast<char>(32 + 223 * x / width)};
  return png_of(width, height, true, pixels);
}

}  // namespace tarvsd::test
