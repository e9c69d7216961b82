#pragma once
// Where the marketplace's tiles stand in the list area, in pixels: five columns of equal
// width sharing the content's width, rows as tall as their tallest tile, and the parts of a
// tile (picture box, name, price). The view measures the texts; everything else is here.
#include <cstddef>
#include <utility>
#include <vector>

namespace tarvsd {

struct MarketRect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const MarketRect&) const = default;
};

// A tile's height when its name takes `name_height` px and its price `price_height` px.
int market_tile_height(int name_height, int price_height);

// The width a name wraps at inside a tile `tile_width` px wide: 190 px, less when the
// tile's inner width is smaller.
int market_name_wrap(int tile_width);

struct MarketTileParts {
  MarketRect picture_box;  // 60 x 60, centred at the top
  MarketRect name;         // the inner width, under the box
  MarketRect price;        // the inner width, under the name
};
MarketTileParts market_tile_parts(const MarketRect& tile, int name_height, int price_height);

// A picture of width x height centred in `box` (it may stand out of a smaller box).
MarketRect centre_in(const MarketRect& box, int width, int height);

struct MarketGridLayout {
  int width = 0;   // the content's width
  int height = 0;  // the content's height: what the list area scrolls over
  std::size_t tiles = 0;
  std::vector<int> column_x, column_width;
  std::vector<int> row_y, row_height;

  std::size_t rows() const { return row_y.size(); }
  // The tile of the card at `index` (row index / 5, column index % 5); empty past the last.
  MarketRect tile(std::size_t index) const;
  // The rows [first, end) that meet the band from y `top` to `bottom` (exclusive).
  std::pair<std::size_t, std::size_t> rows_between(int top, int bottom) const;
};

// The grid for tiles of the given heights (in card order) in a content `width` px wide.
MarketGridLayout layout_market_grid(int width, const std::vector<int>& tile_heights);

// The content's height while it holds only the status text, `text_height` px high.
int market_status_height(int text_height);

// Pixels per wheel scroll unit in a list area `list_height` px high: a tenth of it.
int market_scroll_unit(int list_height);

// Turns wheel deltas into scroll units (see wheel_scroll_units: 120 per notch, a positive
// delta scrolls up). Deltas below a notch, as fine-grained wheels and touchpads send them,
// add up until they make one instead of being lost; a turn the other way starts afresh.
class WheelSteps {
 public:
  int take(int wheel_delta);

 private:
  int rest_ = 0;
};

}  // namespace tarvsd
