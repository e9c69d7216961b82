/*
 * Puts curl, libzip, RE2, fmt, nlohmann-json and ImageMagick to work and hands back text or
 * pixels. Both resize functions initialise MagickWand once, load a new wand and pass it, with the
 * load's result, to finish, which resizes, exports and destroys it. An ImageMagick failure travels
 * in Pixels::error rather than as an exception, so callers look there before using the pixels.
 */
#include "probes.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <re2/re2.h>
#include <wand/MagickWand.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

namespace {

void magick_init() {
  static std::once_flag once;
  std::call_once(once, [] { MagickWandGenesis(); });
}

// Takes over the wand and destroys it on success and failure alike. ok starts as the load's
// result, so a failed step skips the later ones and the wand still holds its exception for the
// error text.
Pixels finish(MagickWand* wand, MagickBooleanType ok, std::size_t width, std::size_t height) {
  Pixels out;
  if (ok) ok = MagickResizeImage(wand, width, height, LanczosFilter, 1.0);
  if (ok) {
    out.width = MagickGetImageWidth(wand);
    out.height = MagickGetImageHeight(wand);
    // One byte for each of the four channels: 32x16 pixels need 2048 bytes. The export writes into
    // this buffer without checking its size.
    out.rgba.resize(out.width * out.height * 4);
    ok = MagickExportImagePixels(wand, 0, 0, out.width, out.height, "RGBA", CharPixel,
                                 out.rgba.data());
  }
  if (!ok) {
    ExceptionType severity;
    char* description = MagickGetException(wand, &severity);
    out.error = description ? description : "unknown error";
    // MagickWand allocated the text and out.error holds a copy by now.
    MagickRelinquishMemory(description);
    out.rgba.clear();
  }
  DestroyMagickWand(wand);
  return out;
}

}  // namespace

Pixels magick_resize(const std::string& blob, std::size_t width, std::size_t height) {
  magick_init();
  MagickWand* wand = NewMagickWand();
  return finish(wand, MagickReadImageBlob(wand, blob.data(), blob.size()), width, height);
}

Pixels magick_resize_rgba(const Pixels& in, std::size_t width, std::size_t height) {
  magick_init();
  MagickWand* wand = NewMagickWand();
  return finish(wand,
                MagickConstituteImage(wand, in.width, in.height, "RGBA", CharPixel,
                                      in.rgba.data()),
                width, height);
}

std::vector<std::string> library_lines() {
  std::vector<std::string> lines;
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  lines.push_back(fmt::format("curl: {} ({})", curl_version(), curl->ssl_version));
  lines.push_back(fmt::format("libzip: {}", zip_libzip_version()));
  lines.push_back(fmt::format("RE2: \\pL+ matches \"Ærø\": {}", RE2::FullMatch("Ærø", "\\pL+")));
  lines.push_back(fmt::sprintf("fmt: %5.1f|%d|%s", 2.25, 42, "printf-style"));
  auto json = nlohmann::ordered_json::parse(R"({"b": 1, "a": ["é"]})");
  lines.push_back("nlohmann-json: " + json.dump(-1, ' ', true));
  std::size_t depth = 0;
  lines.push_back(fmt::format("ImageMagick: {}", GetMagickVersion(&depth)));
  return lines;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, not an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
