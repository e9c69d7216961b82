/*
 * Works out the size that keeps a picture's proportions inside a box, then hands the pixels and
 * that exact size to the image library; input is checked first because the size calculation
 * divides by the heights.
 */
#include "art/picture_scale.h"

#include <algorithm>
#include <cmath>

#include "art/image_library.h"

namespace tarvsd {

std::pair<int, int> fit_within(int width, int height, int max_width, int max_height) {
  if (width <= max_width && height <= max_height) return {width, height};
  const double aspect = static_cast<double>(width) / height;
  // Of the two whole numbers around `exact`, the one whose aspect error is smaller.
  auto nearest = [](double exact, auto error) {
    // Never 0, even for a very thin picture: the error functions below may divide by this number.
    const int lo = std::max(1, static_cast<int>(std::floor(exact)));
    const int hi = std::max(1, static_cast<int>(std::ceil(exact)));
    return error(hi) < error(lo) ? hi : lo;
  };
  // A box relatively wider than the picture makes height the limit, otherwise width is. For
  // 1000x333 in 200x100 the aspect 3.003 exceeds 2, so the width becomes 200 and the exact height
  // 66.6 is tried as 66 (error 0.027) and 67 (error 0.018), giving 67.
  if (static_cast<double>(max_width) / max_height >= aspect) {
    const int w =
        nearest(max_height * aspect, [&](int n) { return std::abs(aspect - static_cast<double>(n) / max_height); });
    return {w, max_height};
  }
  const int h =
      nearest(max_width / aspect, [&](int n) { return std::abs(aspect - static_cast<double>(max_width) / n); });
  return {max_width, h};
}

std::optional<RgbaImage> shrink_to_fit(const RgbaImage& picture, int max_width, int max_height) {
  if (picture.width <= 0 || picture.height <= 0 || max_width <= 0 || max_height <= 0) return std::nullopt;
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) return std::nullopt;
  const auto [w, h] = fit_within(picture.width, picture.height, max_width, max_height);
  if (w == picture.width && h == picture.height) return picture;
  try {
    return scale_rgba(picture, w, h);  // exactly w x h: the rounding above is ours
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tarvsd
