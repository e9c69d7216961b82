// The menu background kept between runs: the same bytes as a fresh decode, and a fresh
// decode whenever the source, the size or the cache file itself no longer match.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "art/menu_background.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

constexpr int W = 64;
constexpr int H = 32;

// Overwrites the last byte of a file: a cached picture read back shows it.
void poke_last_byte(const fs::path& file, char value) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(-1, std::ios::end);
  f.put(value);
}

class MenuBackgroundCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(fs::path(TARVSD_TEST_DATA) / "menu_two_halves.dds", texture); }
  std::optional<RgbaImage> cached(const std::vector<fs::path>& candidates, int w = W, int h = H) {
    return first_darkened_picture(candidates, w, h, cache);
  }

  test::TempDir dir;
  fs::path texture = dir / "main_menu_nord.dds";
  fs::path cache = dir / "cache.bin";
};

TEST_F(MenuBackgroundCacheTest, KeepsTheDecodedBytesUntilTheSourceOrTheCacheChanges) {
  const auto fresh = first_darkened_picture({texture}, W, H);
  ASSERT_TRUE(fresh);
  const auto first = cached({texture});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pixels, fresh->pixels);
  ASSERT_TRUE(fs::exists(cache));

  // Read back from the cache, not decoded: a byte changed in the file shows.
  poke_last_byte(cache, 7);
  const auto again = cached({texture});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pixels.back(), 7);
  EXPECT_EQ(again->width, W);

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"texture touched",
       [&] { fs::last_write_time(texture, fs::last_write_time(texture) + std::chrono::seconds(1)); }},
      {"texture grew, same time",
       [&] {
         const auto time = fs::last_write_time(texture);
         std::ofstream(texture, std::ios::binary | std::ios::app) << '\0';
         fs::last_write_time(texture, time);
       }},
      {"cache cut short", [&] { fs::resize_file(cache, fs::file_size(cache) - 1); }},
      {"cache longer", [&] { std::ofstream(cache, std::ios::binary | std::ios::app) << "x"; }},
      {"cache of another file", [&] { test::write_file(cache, "tarvsd menu background 1\n/elsewhere.dds\n"); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cached({texture}));  // the cache matches the texture again
    poke_last_byte(cache, 7);
    c.change();
    const auto picture = cached({texture});
    ASSERT_TRUE(picture) << c.name;
    EXPECT_EQ(picture->pixels, fresh->pixels) << c.name;
    // ... and the cache holds the new decode.
    EXPECT_EQ(cached({texture})->pixels, fresh->pixels) << c.name;
  }

  // Another size is another picture.
  const auto wider = cached({texture}, W * 2, H);
  ASSERT_TRUE(wider);
  EXPECT_EQ(wider->pixels, first_darkened_picture({texture}, W * 2, H)->pixels);
}

TEST_F(MenuBackgroundCacheTest, AnEarlierCandidateThatAppearsWinsOverTheCache) {
  const fs::path own = dir / "menu_bg.png";
  ASSERT_TRUE(cached({own, texture}));  // the texture's picture, cached
  test::write_file(own, test::solid_png(8, 8, 0, 255, 0));
  const auto picture = cached({own, texture});
  ASSERT_TRUE(picture);
  // Green under black of alpha 80: 255 * 175 / 255.
  EXPECT_LE(picture->pixels[0], 1);
  EXPECT_NEAR(picture->pixels[1], 175, 1);
  EXPECT_LE(picture->pixels[2], 1);
}

TEST_F(MenuBackgroundCacheTest, AnUnwritableCacheOnlyCostsTheDecode) {
  const fs::path nowhere = dir / "missing-folder" / "cache.bin";
  test::write_file(dir / "missing-folder", "a file where the folder should be");
  const auto picture = first_darkened_picture({texture}, W, H, nowhere);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, first_darkened_picture({texture}, W, H)->pixels);
}

}  // namespace
}  // namespace tarvsd
