/*
 * Paints a card's picture in layers on one transparent image: the rounded gradient first, then the
 * title's shadow, the title and the subtitle lines. make_card_image scales each length to pixels,
 * centred_x and wrap_words work out where the text goes, and draw_text mixes it into what is
 * already there, so the order of the layers decides what covers what.
 */
#include "window/card_image.h"

#include <array>
#include <cstdint>

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include "window/typeface.h"

namespace tarvsd {

namespace {

using Rgba = std::array<int, 4>;

struct CardColours {
  Rgba top, bottom, shadow, title, subtitle;
};
// Every alpha of the gradient is below 255, so whatever lies behind the card shows through it.
const CardColours NORMAL{
    {52, 34, 18, 200}, {24, 16, 9, 214}, {16, 8, 2, 230}, {245, 220, 165, 255}, {222, 198, 150, 255}};
const CardColours HOVER{
    {74, 50, 27, 222}, {38, 26, 14, 230}, {16, 8, 2, 230}, {255, 235, 185, 255}, {222, 198, 150, 255}};

// Rounds down for negative `a` too, where plain division rounds towards zero: floor_div(-5, 2) is
// -3, not -2. `b` must be positive.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Inside the rounded rectangle (0, 0)-(w-1, h-1): outside the four corner squares, or
// within `r` of the corner's arc centre. No anti-aliasing.
bool inside_rounded(int x, int y, int w, int h, int r) {
  // Clamps the point to the nearest arc centre. With w = 100 and r = 16, x = 3 gives 16, x = 99
  // gives 83 and x = 50 stays, which leaves dx at 0.
  const int cx = x < r ? r : (x > w - 1 - r ? w - 1 - r : x);
  const int cy = y < r ? r : (y > h - 1 - r ? h - 1 - r : y);
  const int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// Mixes `colour` into every channel (alpha included) in proportion to the glyph coverage
// of `text` drawn with its ascent line at y.
void draw_text(QImage& image, const QString& text, const QFont& font, int x, int y, const Rgba& colour) {
  QImage coverage(image.size(), QImage::Format_ARGB32_Premultiplied);
  coverage.fill(Qt::transparent);
  {
    // The block ends the painter before the pixels are read below.
    QPainter p(&coverage);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QPointF(x, y + QFontMetrics(font).ascent()), text);
  }
  for (int row = 0; row < image.height(); ++row) {
    const auto* cov = reinterpret_cast<const QRgb*>(coverage.constScanLine(row));
    auto* px = image.scanLine(row);
    for (int col = 0; col < image.width(); ++col) {
      const int k = qAlpha(cov[col]);
      if (k == 0) continue;
      for (int c = 0; c < 4; ++c) {
        const int dst = px[col * 4 + c];
        // The signed 127 rounds the truncating division to nearest both ways: dst 24, colour 245
        // and k 128 give 24 + 28415 / 255 = 135. Full coverage gives exactly the colour.
        px[col * 4 + c] =
            static_cast<std::uint8_t>(dst + ((colour[c] - dst) * k + (colour[c] >= dst ? 127 : -127)) / 255);
      }
    }
  }
}

// x that centres the text's bounding box in `width`.
int centred_x(const QString& text, const QFont& font, int width) {
  // The box may start left or right of the pen position, so its left edge is taken off as well.
  const QRect box = QFontMetrics(font).boundingRect(text);
  return floor_div(width - box.width(), 2) - box.left();
}

}  // namespace

std::vector<QString> wrap_words(const QString& text, const QFont& font, int limit) {
  const QFontMetrics fm(font);
  std::vector<QString> lines;
  QString line;
  for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
    const QString trial = line.isEmpty() ? word : line + " " + word;
    // Without the check for an empty line, an over-wide first word would put an empty line before
    // it.
    if (fm.horizontalAdvance(trial) > limit && !line.isEmpty()) {
      lines.push_back(line);
      line = word;
    } else {
      line = trial;
    }
  }
  if (!line.isEmpty()) lines.push_back(line);
  return lines;
}

QImage make_card_image(int width, int height, const QString& title, const QString& subtitle, bool hover, qreal scale) {
  if (width <= 0 || height <= 0) return QImage();
  // Drawn at the screen's pixels: every length of the card grows with the scale.
  const auto px = [scale](int length) { return qRound(length * scale); };
  const int w = px(width), h = px(height);
  const CardColours& colours = hover ? HOVER : NORMAL;
  QImage image(w, h, QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  for (int y = 0; y < h; ++y) {
    auto* line = image.scanLine(y);
    Rgba row{};
    for (int c = 0; c < 4; ++c) {
      // top + (bottom - top) * y / (height - 1), rounded down
      const int span = colours.bottom[c] - colours.top[c];
      // A single row has no span to divide by, so it takes the top colour.
      row[c] = h < 2 ? colours.top[c] : colours.top[c] + floor_div(span * y, h - 1);
    }
    for (int x = 0; x < w; ++x) {
      if (!inside_rounded(x, y, w, h, px(CARD_RADIUS))) continue;
      for (int c = 0; c < 4; ++c) line[x * 4 + c] = static_cast<std::uint8_t>(row[c]);
    }
  }

  const QFont title_font = load_image_font("Cambria", px(24));
  const int tx = centred_x(title, title_font, w);
  // The shadow goes first, one unit right and two down, so that the title covers it.
  draw_text(image, title, title_font, tx + px(1), px(CARD_TITLE_Y + 2), colours.shadow);
  draw_text(image, title, title_font, tx, px(CARD_TITLE_Y), colours.title);

  const QFont sub_font = load_image_font("Georgia", px(13));
  // Leaves 20 units free on each side; lines past the maximum are not drawn.
  const auto lines = wrap_words(subtitle, sub_font, px(width - 40));
  for (int i = 0; i < static_cast<int>(lines.size()) && i < CARD_SUBTITLE_MAX_LINES; ++i)
    draw_text(image, lines[i], sub_font, centred_x(lines[i], sub_font, w), px(CARD_SUBTITLE_Y + i * CARD_SUBTITLE_STEP),
              colours.subtitle);
  image.setDevicePixelRatio(scale);
  return image;
}

}  // namespace tarvsd
