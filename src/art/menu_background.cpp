#include "art/menu_background.h"

#include <Magick++.h>

#include "core/file_io.h"

namespace tarvsd {

namespace fs = std::filesystem;

void darken(RgbaImage& image, int alpha) {
  const int keep = 255 - alpha;
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    auto* p = &image.pixels[i];
    const int a = p[3];
    // Result alpha (x255): the overlay's plus what shows through of the picture.
    const int out_a255 = alpha * 255 + a * keep;
    if (out_a255 == 0) continue;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a * keep + out_a255 / 2) / out_a255);
    p[3] = static_cast<std::uint8_t>((out_a255 + 127) / 255);
  }
}

std::optional<RgbaImage> load_darkened_picture(const fs::path& file, int width, int height) {
  try {
    // ImageMagick opens narrow paths, which on Windows lose every letter outside the ANSI
    // code page (a game folder under "C:\Users\Zoë"): it gets the bytes, read by us.
    const auto bytes = read_whole_file(file);
    if (!bytes || bytes->empty()) return std::nullopt;
    Magick::Image image;
    image.quiet(true);  // coder warnings are not failures
    image.read(Magick::Blob(bytes->data(), bytes->size()));
    image.filterType(Magick::LanczosFilter);
    Magick::Geometry size(static_cast<size_t>(width), static_cast<size_t>(height));
    size.aspect(true);  // exactly width x height
    image.resize(size);
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    image.write(0, 0, width, height, "RGBA", Magick::CharPixel, out.pixels.data());
    darken(out, MENU_BG_DARKEN_ALPHA);
    return out;
  } catch (const std::exception&) {
    return std::nullopt;  // undecodable or unsupported: the caller tries the next file
  }
}

std::optional<RgbaImage> first_darkened_picture(const std::vector<fs::path>& candidates, int width, int height) {
  for (const auto& file : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    if (auto picture = load_darkened_picture(file, width, height)) return picture;
  }
  return std::nullopt;
}

}  // namespace tarvsd
