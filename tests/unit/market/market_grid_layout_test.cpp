// The tiles' places in the list area, and the wheel.
#include <gtest/gtest.h>

#include "market/market_grid_layout.h"

namespace tarvsd {
namespace {

TEST(MarketGridLayoutTest, FiveColumnsShareTheWidthAndRowsTakeTheirTallestTile) {
  // 12 tiles: rows of 5, 5 and 2; the second row holds one taller tile (a name on two lines).
  std::vector<int> heights(12, 100);
  heights[7] = 120;
  const MarketGridLayout g = layout_market_grid(1160, heights);
  // 1,152 px inside the grid's 4 px: columns of 230, 230, 231, 230, 231, less 5 px each side.
  EXPECT_EQ(g.column_x, (std::vector<int>{9, 239, 469, 700, 930}));
  EXPECT_EQ(g.column_width, (std::vector<int>{220, 220, 221, 220, 221}));
  EXPECT_EQ(g.row_y, (std::vector<int>{9, 119, 249}));
  EXPECT_EQ(g.row_height, (std::vector<int>{100, 120, 100}));
  EXPECT_EQ(g.height, 249 + 100 + 5 + 4);
  EXPECT_EQ(g.tile(0), (MarketRect{9, 9, 220, 100}));
  EXPECT_EQ(g.tile(6), (MarketRect{239, 119, 220, 120}));   // row 1, column 1: as tall as its row
  EXPECT_EQ(g.tile(11), (MarketRect{239, 249, 220, 100}));  // row 2, column 1
  EXPECT_EQ(g.tile(12), MarketRect{});

  // The rows a band of the content meets, gaps between tiles counted with the row above.
  EXPECT_EQ(g.rows_between(0, 5), (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(g.rows_between(114, 115), (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(g.rows_between(100, 260), (std::pair<std::size_t, std::size_t>{0, 3}));
  EXPECT_EQ(g.rows_between(400, 500), (std::pair<std::size_t, std::size_t>{3, 3}));

  // Too narrow a content still gives every tile a width.
  const MarketGridLayout narrow = layout_market_grid(20, {50});
  EXPECT_EQ(narrow.column_width, (std::vector<int>(5, 1)));
}

TEST(MarketGridLayoutTest, TilePartsStandInsideTheBorderAndPadding) {
  EXPECT_EQ(market_tile_height(15, 18), 1 + 8 + 60 + 4 + 15 + 18 + 8 + 1);
  const MarketTileParts p = market_tile_parts({9, 9, 220, 115}, 15, 18);
  EXPECT_EQ(p.picture_box, (MarketRect{89, 18, 60, 60}));
  EXPECT_EQ(p.name, (MarketRect{16, 82, 206, 15}));
  EXPECT_EQ(p.price, (MarketRect{16, 97, 206, 18}));
  // Names wrap at 190 px, or at the inner width of a narrower tile.
  EXPECT_EQ(market_name_wrap(220), 190);
  EXPECT_EQ(market_name_wrap(150), 136);
  EXPECT_EQ(market_name_wrap(5), 1);
  // A thumbnail of at most 58 x 58 stands centred in its box.
  EXPECT_EQ(centre_in(p.picture_box, 58, 40), (MarketRect{90, 28, 58, 40}));
  EXPECT_EQ(market_status_height(20), 120);
}

TEST(MarketGridLayoutTest, WheelNotchesScrollOneUnitAndFinerStepsAddUp) {
  EXPECT_EQ(market_scroll_unit(480), 48);
  EXPECT_EQ(market_scroll_unit(5), 1);
  struct Case {
    const char* what;
    std::vector<int> deltas;
    std::vector<int> units;
  };
  const Case cases[] = {
      {"notch up scrolls up", {120}, {-1}},
      {"notch down scrolls down", {-120}, {1}},
      {"three notches at once", {-360}, {3}},
      {"a notch and a half, then the rest", {180, 60}, {-1, -1}},
      {"fine steps make a notch", {30, 30, 30, 30}, {0, 0, 0, -1}},
      {"a turn the other way starts afresh", {60, -120, -60}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    WheelSteps wheel;
    std::vector<int> got;
    for (int d : c.deltas) got.push_back(wheel.take(d));
    EXPECT_EQ(got, c.units) << c.what;
  }
}

}  // namespace
}  // namespace tarvsd
