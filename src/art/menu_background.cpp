#include "art/menu_background.h"

#include <fmt/format.h>

#include <fstream>
#include <string>

#include "art/image_library.h"
#include "core/file_io.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

// A new value whenever the darkened pixels of a given source would change.
constexpr const char* CACHE_MAGIC = "tarvsd menu background 1\n";

// What the cached pixels were made from: the source file as it was then, and the size.
std::optional<std::string> cache_key(const fs::path& source, int width, int height) {
  std::error_code ec;
  const auto size = fs::file_size(source, ec);
  if (ec) return std::nullopt;
  const auto time = fs::last_write_time(source, ec);
  if (ec) return std::nullopt;
  return fmt::format("{}{}\n{} {} {}x{} {}\n", CACHE_MAGIC, u8str(source), size, time.time_since_epoch().count(), width,
                     height, MENU_BG_DARKEN_ALPHA);
}

std::optional<RgbaImage> read_cache(const fs::path& cache_file, const std::string& key, int width, int height) {
  std::ifstream in(cache_file, std::ios::binary);
  std::string head(key.size(), '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != key) return std::nullopt;
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  if (!in.read(reinterpret_cast<char*>(out.pixels.data()), static_cast<std::streamsize>(out.pixels.size())))
    return std::nullopt;
  if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;  // not what was written
  return out;
}

void write_cache(const fs::path& cache_file, const std::string& key, const RgbaImage& picture) {
  std::string bytes = key;
  bytes.append(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
  try {
    write_cache_file(cache_file, bytes);
  } catch (const std::exception&) {
    // Without the cache the next start decodes again; nothing else changes.
  }
}

}  // namespace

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
    RgbaImage out = decode_scaled_rgba(*bytes, width, height);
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

std::optional<RgbaImage> first_darkened_picture(const std::vector<fs::path>& candidates, int width, int height,
                                                const fs::path& cache_file) {
  for (const auto& file : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    const auto key = cache_key(file, width, height);
    if (key) {
      if (auto cached = read_cache(cache_file, *key, width, height)) return cached;
    }
    if (auto picture = load_darkened_picture(file, width, height)) {
      if (key) write_cache(cache_file, *key, *picture);
      return picture;
    }
  }
  return std::nullopt;
}

}  // namespace tarvsd
