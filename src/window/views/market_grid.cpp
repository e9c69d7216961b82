/*
 * Paints the market list as one widget: either a single status line or a grid of cards with
 * picture, name and price. New cards, a new status or a new width all end in relayout, which
 * measures the wrapped names, computes the tile rectangles and resizes the widget. Painting,
 * tile() and picture_changed then read that stored layout, so a change to the cards or the width
 * must go through relayout before they run. Pictures are not stored here but looked up by URL at
 * each use, and may still be absent.
 */
#include "window/views/market_grid.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include "market/market_look.h"
#include "window/launcher_fonts.h"

namespace tarvsd {

namespace {

QRect to_qrect(const MarketRect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

MarketGrid::MarketGrid(PictureLookup pictures, QWidget* parent)
    : QWidget(parent),
      pictures_(std::move(pictures)),
      name_font_(make_font(MARKET_FONT, MARKET_NAME_PT, false)),
      price_font_(make_font(MARKET_FONT, MARKET_PRICE_PT, true)),
      status_font_(make_font(MARKET_FONT, MARKET_STATUS_PT, false)) {
  // Measured once, as the fonts do not change afterwards; the layout's text heights are built from
  // these.
  name_line_ = QFontMetrics(name_font_).height();
  price_line_ = QFontMetrics(price_font_).height();
  status_line_ = QFontMetrics(status_font_).height();
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: nothing behind needs drawing
  status_ = MARKET_LOADING;
}

void MarketGrid::show_status(const QString& text) {
  status_ = text;
  // Drops the cards together with the lists that run parallel to them, so no index outlives its
  // card.
  if (showing_cards_) {
    showing_cards_ = false;
    cards_.clear();
    names_.clear();
    prices_.clear();
    name_lines_.clear();
  }
  relayout();
}

void MarketGrid::show_cards(std::vector<MarketCard> cards) {
  cards_ = std::move(cards);
  showing_cards_ = true;
  // names_ and prices_ share their index with cards_ and are converted once here, not at each
  // paint.
  names_.clear();
  prices_.clear();
  names_.reserve(cards_.size());
  prices_.reserve(cards_.size());
  for (const auto& card : cards_) {
    QString name = QString::fromStdString(card.name);
    name.replace('\n', QChar::LineSeparator);  // a line break in a name breaks the line on the tile too
    names_.push_back(std::move(name));
    prices_.push_back(QString::fromStdString(card.price));
  }
  // Needed when the new list is as long as the old one: relayout would see the same wrap and the
  // same count, and keep the old names' line counts.
  wrap_ = 0;  // names measured anew
  relayout();
}

void MarketGrid::set_content_width(int width) {
  if (width == width_) return;
  width_ = width;
  relayout();
}

// Splits a name into the lines drawn on its tile, using the current wrap_. relayout counts these
// lines and paintEvent draws them, so both must come from here, or the text would not fit the
// height reserved for it.
QStringList MarketGrid::wrap_name(const QString& name) const {
  const QFontMetrics fm(name_font_);
  if (!name.contains(QChar::LineSeparator) && fm.horizontalAdvance(name) <= wrap_) return {name};
  // Breaks between words, and inside a word that alone is wider than the wrap.
  QTextLayout layout(name, name_font_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the line is read: it decides how much text the line takes.
    line.setLineWidth(wrap_);
    lines.push_back(name.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
  }
  layout.endLayout();
  if (lines.isEmpty()) lines.push_back(QString());
  return lines;
}

// A name not measured yet counts as one line. Three lines of 17 give 51.
int MarketGrid::name_height(std::size_t index) const {
  return (index < name_lines_.size() ? name_lines_[index] : 1) * name_line_;
}

void MarketGrid::relayout() {
  int height = market_status_height(status_line_);
  if (showing_cards_ && width_ <= 0) {
    layout_ = MarketGridLayout{};  // laid out once the list area has its width
  } else if (showing_cards_) {
    // The wrap follows the tiles' width; names are measured again only when it changes.
    const int wrap = market_name_wrap(layout_market_grid(width_, {}).column_width.front());
    // The layout call above has no heights because it serves only to get the column width. A
    // resize that leaves the wrap as it was skips the costly measuring.
    if (wrap != wrap_ || name_lines_.size() != names_.size()) {
      wrap_ = wrap;
      name_lines_.resize(names_.size());
      for (std::size_t i = 0; i < names_.size(); ++i) name_lines_[i] = static_cast<int>(wrap_name(names_[i]).size());
    }
    // Second pass: with the line counts known, each tile gets its height and the real layout is
    // made. Pictures play no part in the heights, so one that arrives later moves nothing.
    std::vector<int> heights(cards_.size());
    for (std::size_t i = 0; i < cards_.size(); ++i) heights[i] = market_tile_height(name_height(i), price_line_);
    layout_ = layout_market_grid(width_, heights);
    height = layout_.height;
  } else {
    layout_ = MarketGridLayout{};
  }
  resize(width_, height);
  // A resize to the same size causes no repaint, yet the contents may have changed.
  update();
}

// Describes one tile as it would be painted. While a status is shown, or for an index past the
// end, it returns an empty Tile; the picture rectangle stays unset until the picture can be looked
// up.
MarketGrid::Tile MarketGrid::tile(std::size_t index) const {
  Tile t;
  if (!showing_cards_ || index >= cards_.size()) return t;
  t.name = names_[index];
  t.price = prices_[index];
  t.name_lines = wrap_name(names_[index]);
  const MarketRect rect = layout_.tile(index);
  const MarketTileParts parts = market_tile_parts(rect, name_height(index), price_line_);
  t.rect = to_qrect(rect);
  t.picture_box = to_qrect(parts.picture_box);
  if (const Picture picture = cards_[index].picture_url.empty() ? nullptr : pictures_(cards_[index].picture_url))
    t.picture = to_qrect(centre_in(parts.picture_box, picture->width, picture->height));
  return t;
}

// Repaints just the picture boxes that show this URL, and only in the visible rows; others pick
// the picture up when they are next painted. The loop goes on after a match because cards may
// share a picture.
void MarketGrid::picture_changed(const std::string& url) {
  if (!showing_cards_) return;
  const QRect seen = visibleRegion().boundingRect();
  if (seen.isEmpty()) return;
  // QRect's bottom is its last row of pixels, so 1 is added for an exclusive end: top 0 and height
  // 100 give 0 to 100, not 99.
  const auto [first, end] = layout_.rows_between(seen.top(), seen.bottom() + 1);
  for (std::size_t i = first * MARKET_COLUMNS; i < std::min(cards_.size(), end * MARKET_COLUMNS); ++i) {
    if (cards_[i].picture_url != url) continue;
    update(to_qrect(market_tile_parts(layout_.tile(i), name_height(i), price_line_).picture_box));
  }
}

void MarketGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect dirty = event->rect();
  // The widget promised to paint every pixel, so the background must be filled before the rest.
  p.fillRect(dirty, QColor(MARKET_BG));
  if (!showing_cards_) {
    p.setFont(status_font_);
    p.setPen(QColor(MARKET_MUTED));
    p.drawText(QRect(0, MARKET_STATUS_PAD, width(), status_line_), Qt::AlignHCenter | Qt::AlignTop, status_);
  } else {
    const QColor border(MARKET_TILE_BORDER), tile_bg(MARKET_TILE_BG), text(MARKET_TEXT), gold(MARKET_GOLD);
    const auto [first, end] = layout_.rows_between(dirty.top(), dirty.bottom() + 1);
    // The last row may be only partly filled, hence the limit by the number of cards.
    for (std::size_t i = first * MARKET_COLUMNS; i < std::min(cards_.size(), end * MARKET_COLUMNS); ++i) {
      const MarketRect rect = layout_.tile(i);
      const QRect r = to_qrect(rect);
      if (!r.intersects(dirty)) continue;
      // The border is what remains of a full fill after a smaller one on top: with a width of 2, a
      // tile 200 wide keeps an inner area of 196.
      p.fillRect(r, border);
      const int b = MARKET_TILE_BORDER_WIDTH;
      p.fillRect(r.adjusted(b, b, -b, -b), tile_bg);
      p.setClipRect(r.adjusted(b, b, -b, -b));  // a long price or name stays on its tile
      const MarketTileParts parts = market_tile_parts(rect, name_height(i), price_line_);
      if (!cards_[i].picture_url.empty()) {
        if (const Picture picture = pictures_(cards_[i].picture_url)) {
          // Drawn straight from the cached pixels: no copy per paint.
          const QImage image(picture->pixels.data(), picture->width, picture->height, picture->width * 4,
                             QImage::Format_RGBA8888);
          // The QImage does not own its pixels, so picture must stay in scope until this call is
          // done.
          p.drawImage(to_qrect(centre_in(parts.picture_box, picture->width, picture->height)), image);
        }
      }
      p.setPen(text);
      p.setFont(name_font_);
      const QRect name = to_qrect(parts.name);
      const QStringList lines = wrap_name(names_[i]);
      for (int l = 0; l < lines.size(); ++l)
        p.drawText(QRect(name.x(), name.y() + l * name_line_, name.width(), name_line_),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines[l]);
      p.setPen(gold);
      p.setFont(price_font_);
      p.drawText(to_qrect(parts.price), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, prices_[i]);
      // Without this the next tile's border and background would be cut to this tile's area.
      p.setClipping(false);
    }
  }
  // The painter is closed before on_painted, so the callback runs with no painting open on the
  // widget.
  p.end();
  if (on_painted) on_painted();
}

}  // namespace tarvsd
