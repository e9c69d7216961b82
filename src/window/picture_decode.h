#pragma once
// Decoding pictures that come over the network (the marketplace's item pictures): Qt's
// image readers only, with the picture's size checked from its header before any pixel is
// decoded. Safe to call from worker threads.
#include <cstdint>
#include <optional>
#include <string_view>

#include <QImage>

#include "art/rgba_image.h"

namespace tarvsd {

struct PictureLimits {
  // Larger pictures are refused from their header, so a small file that claims a huge
  // picture never allocates it: 16 megapixels are 64 MiB as RGBA.
  int max_side = 16384;
  std::int64_t max_pixels = std::int64_t{16} << 20;
  // Pictures with a side above this are decoded straight to a smaller size (JPEG scales
  // while decoding; others are reduced with smooth filtering), which a thumbnail never
  // misses and which keeps the Lanczos step small.
  int reduce_above = 2048;
  int reduce_to = 1024;
};

// PNG, JPEG, GIF (first frame), BMP, WebP and whatever else the installed image readers
// take, as straight-alpha RGBA; nothing for bytes that are not such a picture, a broken
// one, or one over the limits.
std::optional<RgbaImage> decode_picture(std::string_view encoded, const PictureLimits& limits = {});

// The pixels as a QImage of their own (RGBA8888, straight alpha), to show on a tile.
QImage to_qimage(const RgbaImage& picture);

}  // namespace tarvsd
