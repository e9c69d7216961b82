/*
 * Turns encoded picture bytes into a tightly packed RGBA buffer, and such a buffer back into a
 * QImage. Decoding is a row of gates: the header's size, the limits, an optional smaller target
 * size, then the pixels, and the first that fails returns nothing. Neither function keeps state
 * between calls.
 */
#include "window/picture_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>

namespace tarvsd {

std::optional<RgbaImage> decode_picture(std::string_view encoded, const PictureLimits& limits) {
  if (encoded.empty()) return std::nullopt;
  // No copy: the bytes outlive the reader.
  QBuffer buffer;
  buffer.setData(QByteArray::fromRawData(encoded.data(), static_cast<qsizetype>(encoded.size())));
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  if (!reader.canRead()) return std::nullopt;
  const QSize size = reader.size();
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;  // size unknown up front
  if (size.width() > limits.max_side || size.height() > limits.max_side) return std::nullopt;
  // Multiplied in 64 bits, since raised limits could overflow an int. 5000 x 4000 passes the
  // default side limit, but its 20,000,000 pixels exceed 16,777,216.
  if (std::int64_t{size.width()} * size.height() > limits.max_pixels) return std::nullopt;
  if (std::max(size.width(), size.height()) > limits.reduce_above) {
    // 4000 x 3000 becomes 1024 x 768. A 4000 x 1 strip would round to height 0, so each side is
    // kept at 1 or more.
    QSize smaller = size.scaled(limits.reduce_to, limits.reduce_to, Qt::KeepAspectRatio);
    reader.setScaledSize(smaller.expandedTo(QSize(1, 1)));
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  image = image.convertToFormat(QImage::Format_RGBA8888);
  if (image.isNull()) return std::nullopt;
  RgbaImage out;
  out.width = image.width();
  out.height = image.height();
  const std::size_t row = static_cast<std::size_t>(out.width) * 4;
  out.pixels.resize(row * static_cast<std::size_t>(out.height));
  // Row by row through constScanLine, so the packed output does not depend on the image's own
  // stride.
  for (int y = 0; y < out.height; ++y) std::memcpy(out.pixels.data() + row * y, image.constScanLine(y), row);
  return out;
}

QImage to_qimage(const RgbaImage& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
    return {};
  // This constructor only borrows the buffer; copy() gives the result pixels that outlive
  // `picture`.
  return QImage(picture.pixels.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGBA8888)
      .copy();
}

}  // namespace tarvsd
