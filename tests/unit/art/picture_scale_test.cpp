// Thumbnails: the fitted size and the Lanczos shrink on raw RGBA.
#include <gtest/gtest.h>

#include "art/picture_scale.h"

namespace tarvsd {
namespace {

RgbaImage filled(int w, int h, std::array<std::uint8_t, 4> colour) {
  RgbaImage img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), colour.begin(), colour.end());
  return img;
}

TEST(PictureScaleTest, FitKeepsProportionsAndNeverEnlarges) {
  // The picture is scaled by its tighter side and the other side is rounded to the nearest pixel:
  // 100x30 gives 30 * 58 / 100 = 17.4, so 17, while 4000x3000 gives 43.5, so 44. A side that would
  // round to nothing is held at 1, as for 1000x1.
  struct Case {
    int w, h, want_w, want_h;
  } cases[] = {
      {116, 58, 58, 29}, {58, 116, 29, 58}, {30, 20, 30, 20}, {58, 58, 58, 58},     {59, 58, 58, 57},
      {100, 30, 58, 17}, {1000, 1, 58, 1},  {1, 1000, 1, 58}, {4000, 3000, 58, 44},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_within(c.w, c.h, 58, 58), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
}

TEST(PictureScaleTest, ShrinkKeepsColourAndAlpha) {
  const auto solid = shrink_to_fit(filled(200, 100, {160, 128, 56, 255}), 58, 58);
  ASSERT_TRUE(solid);
  EXPECT_EQ(solid->width, 58);
  EXPECT_EQ(solid->height, 29);
  // 58 * 29 * 4 = 6728 bytes. This has to be an ASSERT, since the loop below reads four bytes at a
  // time and relies on that length.
  ASSERT_EQ(solid->pixels.size(), 58u * 29 * 4);
  // Exact equality, borders included: averaging a flat colour must not shift it even by one.
  for (std::size_t i = 0; i < solid->pixels.size(); i += 4) {
    ASSERT_EQ(solid->pixels[i], 160) << i;
    ASSERT_EQ(solid->pixels[i + 1], 128) << i;
    ASSERT_EQ(solid->pixels[i + 2], 56) << i;
    ASSERT_EQ(solid->pixels[i + 3], 255) << i;
  }

  // Left half transparent, right half opaque red: the halves stay apart after shrinking.
  RgbaImage halves = filled(232, 232, {0, 0, 0, 0});
  // The edge at x = 116 lands on column 29 of the result, as 232 / 58 = 4 source pixels go into
  // one. Columns 5 and 52 are sampled below because the filter mixes both halves close to the
  // edge.
  for (int y = 0; y < 232; ++y)
    for (int x = 116; x < 232; ++x) {
      auto* p = &halves.pixels[(y * 232 + x) * 4];
      p[0] = 255, p[3] = 255;
    }
  const auto half = shrink_to_fit(halves, 58, 58);
  ASSERT_TRUE(half);
  auto at = [&](int x, int y) { return &half->pixels[(y * 58 + x) * 4]; };
  EXPECT_EQ(at(5, 29)[3], 0);
  EXPECT_EQ(at(52, 29)[3], 255);
  EXPECT_EQ(at(52, 29)[0], 255);
}

TEST(PictureScaleTest, SmallPicturesComeBackUnchangedAndMalformedOnesAreRefused) {
  RgbaImage small = filled(3, 2, {1, 2, 3, 4});
  small.pixels[0] = 99;
  const auto same = shrink_to_fit(small, 58, 58);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->pixels, small.pixels);

  RgbaImage short_rows = filled(100, 100, {1, 2, 3, 4});
  // 100x100 needs 40000 bytes and 100 are left, so the stated size can't be trusted for reading
  // the rows.
  short_rows.pixels.resize(100);
  EXPECT_FALSE(shrink_to_fit(short_rows, 58, 58));
  EXPECT_FALSE(shrink_to_fit(RgbaImage{}, 58, 58));
}

}  // namespace
}  // namespace tarvsd
