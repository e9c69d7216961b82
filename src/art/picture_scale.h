#pragma once
// Shrinking pictures to thumbnails: Lanczos on raw RGBA pixels (ImageMagick never sees
// encoded bytes from the network; decoding happens before this).
#include <optional>
#include <utility>

#include "art/rgba_image.h"

namespace tarvsd {

// The size that fits within max_width x max_height with the picture's proportions: the
// side that limits takes the limit, the other side the whole number (at least 1) that
// keeps the aspect closest. A picture that already fits keeps its size.
std::pair<int, int> fit_within(int width, int height, int max_width, int max_height);

// The picture shrunk to fit_within's size with the Lanczos filter; a picture that already
// fits comes back unchanged (never enlarged). Nothing for malformed input or a failure of
// the image library.
std::optional<RgbaImage> shrink_to_fit(const RgbaImage& picture, int max_width, int max_height);

}  // namespace tarvsd
