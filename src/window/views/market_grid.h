#pragma once
// The marketplace's content frame: the status text, or the grid of tiles of one category
// (picture box, name, price). The tiles are drawn, not built from widgets, and only the
// rows in sight are painted, so a category of thousands of items opens at once.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include "market/market_catalogue.h"
#include "market/market_grid_layout.h"
#include "market/picture_cache.h"

namespace tarvsd {

class MarketGrid : public QWidget {
 public:
  // The thumbnail of a picture URL when it is at hand; null otherwise (an empty box).
  using PictureLookup = std::function<Picture(const std::string& url)>;

  explicit MarketGrid(PictureLookup pictures, QWidget* parent = nullptr);

  // The status text alone ("Loading marketplace…", the failure text).
  void show_status(const QString& text);
  // The tiles of one category, in order.
  void show_cards(std::vector<MarketCard> cards);
  // The list area's width changed: lays the content out again at that width.
  void set_content_width(int width);
  // The picture of `url` arrived: its tiles are painted again when in sight.
  void picture_changed(const std::string& url);

  // What is shown.
  QString status_text() const { return showing_cards_ ? QString() : status_; }
  std::size_t tile_count() const { return showing_cards_ ? cards_.size() : 0; }
  struct Tile {
    QString name;
    QString price;
    QStringList name_lines;  // the name as wrapped on the tile
    QRect rect;              // the tile, border included
    QRect picture_box;       // 60 x 60
    QRect picture;           // where the picture stands; empty without one
  };
  Tile tile(std::size_t index) const;
  const MarketGridLayout& grid_layout() const { return layout_; }

  // Called after each paint (benchmarks, tests).
  std::function<void()> on_painted;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void relayout();
  QStringList wrap_name(const QString& name) const;
  int name_height(std::size_t index) const;

  PictureLookup pictures_;
  QFont name_font_, price_font_, status_font_;
  int name_line_ = 0, price_line_ = 0, status_line_ = 0;  // line heights
  QString status_;
  bool showing_cards_ = false;
  std::vector<MarketCard> cards_;
  std::vector<QString> names_, prices_;
  std::vector<int> name_lines_;  // lines of each name at the current wrap width
  int wrap_ = 0;
  int width_ = 0;
  MarketGridLayout layout_;
};

}  // namespace tarvsd
