/*
 * Computes the marketplace grid in whole pixels from text heights measured elsewhere. The heights
 * from market_tile_height go into layout_market_grid, whose column and row arrays then answer
 * tile() and rows_between(); market_tile_parts divides one tile's rectangle. Wheel movement is
 * turned into scroll units separately, with a remainder kept between calls.
 */
#include "market/market_grid_layout.h"

#include <algorithm>

#include "market/market_look.h"

namespace tarvsd {

namespace {
constexpr int EDGE = MARKET_TILE_BORDER_WIDTH + MARKET_TILE_INNER_X;  // tile side to its inner area
}

int market_tile_height(int name_height, int price_height) {
  // Must add up the same pieces as market_tile_parts, or the price would no longer end at the
  // inner padding.
  return 2 * (MARKET_TILE_BORDER_WIDTH + MARKET_TILE_INNER_Y) + MARKET_PICTURE_BOX + MARKET_NAME_ABOVE +
         std::max(0, name_height) + std::max(0, price_height);
}

// A tile narrower than its two edges still gets a wrap width of 1, not zero or less.
int market_name_wrap(int tile_width) { return std::clamp(tile_width - 2 * EDGE, 1, MARKET_NAME_WRAP); }

MarketTileParts market_tile_parts(const MarketRect& tile, int name_height, int price_height) {
  MarketTileParts parts;
  parts.picture_box = {tile.x + (tile.width - MARKET_PICTURE_BOX) / 2,
                       tile.y + MARKET_TILE_BORDER_WIDTH + MARKET_TILE_INNER_Y, MARKET_PICTURE_BOX, MARKET_PICTURE_BOX};
  const int inner = std::max(0, tile.width - 2 * EDGE);
  parts.name = {tile.x + EDGE, parts.picture_box.bottom() + MARKET_NAME_ABOVE, inner, std::max(0, name_height)};
  parts.price = {tile.x + EDGE, parts.name.bottom(), inner, std::max(0, price_height)};
  return parts;
}

MarketRect centre_in(const MarketRect& box, int width, int height) {
  return {box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height};
}

MarketRect MarketGridLayout::tile(std::size_t index) const {
  // Also covers the blank cells after the last card of a part-filled row.
  if (index >= tiles) return {};
  const std::size_t row = index / MARKET_COLUMNS, column = index % MARKET_COLUMNS;
  return {column_x[column], row_y[row], column_width[column], row_height[row]};
}

std::pair<std::size_t, std::size_t> MarketGridLayout::rows_between(int top, int bottom) const {
  // Rows stand one under the other: both ends by binary search.
  std::size_t first = 0, end = row_y.size();
  {
    std::size_t lo = 0, hi = row_y.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      // A row counts with the padding above and below it, so neighbouring rows touch and a band
      // lying between two tiles still meets a row.
      if (row_y[mid] + row_height[mid] + MARKET_TILE_PAD <= top) lo = mid + 1;
      else hi = mid;
    }
    first = lo;
  }
  {
    // Starting at first keeps end from falling below it, so a band that meets no row gives an
    // empty range.
    std::size_t lo = first, hi = row_y.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (row_y[mid] - MARKET_TILE_PAD < bottom) lo = mid + 1;
      else hi = mid;
    }
    end = lo;
  }
  return {first, end};
}

MarketGridLayout layout_market_grid(int width, const std::vector<int>& tile_heights) {
  MarketGridLayout grid;
  grid.width = std::max(0, width);
  grid.tiles = tile_heights.size();
  const int inner = std::max(0, grid.width - 2 * MARKET_GRID_PAD);
  for (int c = 0; c < MARKET_COLUMNS; ++c) {
    // Both edges are rounded from the full width, so columns meet without gaps and the remainder
    // is spread: inner 103 gives edges 0, 20, 41, 61, 82, 103.
    const int start = c * inner / MARKET_COLUMNS, end = (c + 1) * inner / MARKET_COLUMNS;
    grid.column_x.push_back(MARKET_GRID_PAD + start + MARKET_TILE_PAD);
    grid.column_width.push_back(std::max(1, end - start - 2 * MARKET_TILE_PAD));
  }
  int y = MARKET_GRID_PAD;
  for (std::size_t first = 0; first < tile_heights.size(); first += MARKET_COLUMNS) {
    // The last row may hold fewer than five tiles.
    const std::size_t end = std::min(tile_heights.size(), first + MARKET_COLUMNS);
    const int tallest = *std::max_element(tile_heights.begin() + static_cast<std::ptrdiff_t>(first),
                                          tile_heights.begin() + static_cast<std::ptrdiff_t>(end));
    grid.row_y.push_back(y + MARKET_TILE_PAD);
    grid.row_height.push_back(std::max(0, tallest));
    y += std::max(0, tallest) + 2 * MARKET_TILE_PAD;
  }
  grid.height = y + MARKET_GRID_PAD;
  return grid;
}

int market_status_height(int text_height) { return 2 * MARKET_STATUS_PAD + std::max(0, text_height); }

int market_scroll_unit(int list_height) { return std::max(1, list_height / 10); }

int WheelSteps::take(int wheel_delta) {
  if ((wheel_delta > 0 && rest_ < 0) || (wheel_delta < 0 && rest_ > 0)) rest_ = 0;
  const long long sum = static_cast<long long>(rest_) + wheel_delta;
  const long long notch = 120;
  // The remainder keeps the sum's sign. Three deltas of 50 give sums 50, 100 and 150: the calls
  // return 0, 0 and -1, and 30 is left over.
  rest_ = static_cast<int>(sum % notch);
  return static_cast<int>(-(sum / notch));  // as wheel_scroll_units: truncated toward zero, up is negative
}

}  // namespace tarvsd
