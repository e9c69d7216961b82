#pragma once
// The image library (ImageMagick, through its C interface) is loaded and started on first
// use rather than when the launcher starts: a start whose background comes from its cache
// never maps the library and its dependencies at all. Callable from any thread.
#include <filesystem>

#include "art/rgba_image.h"

namespace tarvsd {

// `file` decoded (its first frame), scaled to exactly width x height with the Lanczos
// filter, as RGBA. Throws std::runtime_error when the file cannot be decoded or the library
// is missing; warnings of the decoder are not failures.
RgbaImage read_scaled_rgba(const std::filesystem::path& file, int width, int height);

// `picture` scaled to exactly width x height with the Lanczos filter. Throws
// std::runtime_error as above.
RgbaImage scale_rgba(const RgbaImage& picture, int width, int height);

}  // namespace tarvsd
