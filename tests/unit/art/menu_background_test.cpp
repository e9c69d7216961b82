// The menu background kept between runs: the same bytes as a fresh decode, and a fresh
// decode whenever the source, the size or the cache file itself no longer match.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "art/image_library.h"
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

// A file in place of the game's texture that holds a script: pictures of other files,
// files read as text, files deleted once read. The library refuses them all: nothing outside
// is read or deleted, and the menu background falls back to its plain colour.
TEST(MenuBackgroundTest, ScriptsInPlaceOfTheTextureReadAndDeleteNothing) {
  test::TempDir dir;
  const fs::path outside = test::write_file(dir / "private" / "photo.png", test::solid_png(8, 8, 255, 0, 0));
  const fs::path kept = test::write_file(dir / "private" / "notes.txt", "the player's");
  const std::string svg_head =
      R"(<?xml version="1.0"?><svg width="64" height="64" xmlns="http://www.w3.org/2000/svg" )"
      R"(xmlns:xlink="http://www.w3.org/1999/xlink"><image width="64" height="64" xlink:href=")";
  const std::string scripts[] = {
      svg_head + outside.generic_string() + R"("/></svg>)",
      svg_head + "ephemeral:" + outside.generic_string() + R"("/></svg>)",
      svg_head + "text:" + kept.generic_string() + R"("/></svg>)",
      "push graphic-context\nviewbox 0 0 64 64\nimage over 0,0 64,64 'ephemeral:" + outside.generic_string() +
          "'\npop graphic-context\n",
      R"(<?xml version="1.0" encoding="UTF-8"?><image><read filename=")" + outside.generic_string() +
          R"("/><write filename=")" + (dir / "written.png").generic_string() + R"("/></image>)",
      "@" + kept.generic_string(),
  };
  for (const std::string& script : scripts) {
    EXPECT_THROW(decode_scaled_rgba(script, 32, 32), std::runtime_error) << script;
    EXPECT_EQ(test::read_file(outside), test::solid_png(8, 8, 255, 0, 0)) << script;
    EXPECT_EQ(test::read_file(kept), "the player's") << script;
    EXPECT_FALSE(fs::exists(dir / "written.png")) << script;
    const fs::path texture = test::write_file(dir / "game" / "main_menu_nord.dds", script);
    EXPECT_FALSE(first_darkened_picture({texture}, 32, 32)) << script;
  }
  // The pictures the launcher needs still decode.
  EXPECT_EQ(decode_scaled_rgba(test::solid_png(8, 8, 255, 0, 0), 4, 4).pixels[0], 255);
  EXPECT_NO_THROW(decode_scaled_rgba(test::read_file(fs::path(TARVSD_TEST_DATA) / "menu_two_halves.dds"), 8, 8));
}

}  // namespace
}  // namespace tarvsd
