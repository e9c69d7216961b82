#pragma once
// The image library (ImageMagick, through its C interface) is loaded and started on first
// use rather than when the launcher starts: a start whose background comes from its cache
// never maps the library and its dependencies at all. Callable from any thread.
#include <string_view>

#include "art/rgba_image.h"

namespace tarvsd {

// Loads and starts the library now if it is not yet. Throws std::runtime_error naming what
// is missing.
void load_image_library();

// A picture file's `bytes` decoded (its first frame), scaled to exactly width x height with
// the Lanczos filter, as RGBA. Throws std::runtime_error when they cannot be decoded or the
// library is missing; warnings of the decoder are not failures.
RgbaImage decode_scaled_rgba(std::string_view bytes, int width, int height);

// `picture` scaled to exactly width x height with the Lanczos filter. Throws
// std::runtime_error as above.
RgbaImage scale_rgba(const RgbaImage& picture, int width, int height);

}  // namespace tarvsd
