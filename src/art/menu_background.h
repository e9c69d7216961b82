#pragma once
// The main window's background: decoded (DDS included), scaled with Lanczos to the window's
// size without keeping the aspect ratio, and darkened by a black layer of alpha 80.
#include <filesystem>
#include <optional>
#include <vector>

#include "art/rgba_image.h"

namespace tarvsd {

inline constexpr int MENU_BG_DARKEN_ALPHA = 80;

// nothing when the file cannot be decoded.
std::optional<RgbaImage> load_darkened_picture(const std::filesystem::path& file, int width, int height);
// The first candidate that exists and decodes.
std::optional<RgbaImage> first_darkened_picture(const std::vector<std::filesystem::path>& candidates, int width,
                                                int height);
// The same, kept in `cache_file` between runs: a candidate whose path, size and
// modification time (and the picture's size) match the cache comes from it without being
// decoded, so most starts need neither the decode nor the image library. A picture made
// anew replaces the cache; a cache that cannot be read or written is ignored.
std::optional<RgbaImage> first_darkened_picture(const std::vector<std::filesystem::path>& candidates, int width,
                                                int height, const std::filesystem::path& cache_file);

// Lays black of the given alpha over every pixel ("over" compositing, straight alpha).
void darken(RgbaImage& image, int alpha);

}  // namespace tarvsd
