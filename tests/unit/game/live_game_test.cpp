/*
 * Checks how a process listing in CSV form is turned into the answer whether the game is running.
 * The first test fixes how a row is read, the second what is answered when the listing is absent
 * or incomplete.
 */
#include <gtest/gtest.h>

#include "game/game_probe.h"

namespace tarvsd {
namespace {

TEST(LiveGameTest, MemoryColumnDecides) {
  struct Case {
    const char* csv;
    bool live;
  };
  // The limit is exclusive: 50,000 K is not live, 50,001 K is. Commas, dots and no-break spaces
  // between digits are skipped, and the image name matches in any case. Any row may decide, as the
  // second does in the last case, where a number too large for 64 bits counts as live.
  const Case cases[] = {
      {"\"mb_warband.exe\",\"4242\",\"Console\",\"1\",\"12,345 K\"\r\n", false},
      {"\"mb_warband.exe\",\"4242\",\"Console\",\"1\",\"1.089.708 K\"\r\n", true},
      {"\"mb_warband.exe\",\"4242\",\"Console\",\"1\",\"1,089,708 K\"", true},
      {"\"mb_warband.exe\",\"4242\",\"Console\",\"1\",\"1\xa0"
       "089\xa0"
       "708 K\"\n",
       true},
      {"\"mb_warband.exe\",\"4242\",\"Console\",\"1\",\"50,000 K\"", false},
      {"\"mb_warband.exe\",\"4242\",\"Console\",\"1\",\"50,001 K\"", true},
      {"\"MB_Warband.EXE\",\"4242\",\"Console\",\"1\",\"900,000 K\"", true},
      {"\"mb_warband.exe\",\"4242\",\"Console\",\"1\",\"K\"", false},
      {"\"mb_warband.exe\",\"4242\",\"Console\",\"900,000 K\"", false},  // four columns
      {"\"steam.exe\",\"77\",\"Console\",\"1\",\"900,000 K\"", false},
      {"INFO: No tasks are running which match the specified criteria.\r\n", false},
      {"", false},
      {"\"mb_warband.exe\",\"1\",\"Console\",\"1\",\"2,000 K\"\r\n"
       "\"mb_warband.exe\",\"2\",\"Console\",\"1\",\"99999999999999999999999 K\"\r\n",
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(live_game_in_csv(c.csv), c.live) << c.csv;
}

TEST(LiveGameTest, WhenInDoubtTheGameCountsAsRunning) {
  const std::string live = "\"mb_warband.exe\",\"4242\",\"Console\",\"1\",\"1.089.708 K\"";
  // Without a lister the answer is no, whatever the output holds. A lister that exists but did not
  // finish gives yes, even with empty output.
  EXPECT_FALSE(warband_live(platform::ImageListing{.lister_exists = false, .finished = false, .output = live}));
  EXPECT_TRUE(warband_live(platform::ImageListing{.lister_exists = true, .finished = false, .output = ""}));
  EXPECT_TRUE(warband_live(platform::ImageListing{.lister_exists = true, .finished = true, .output = live}));
  EXPECT_FALSE(warband_live(platform::ImageListing{.lister_exists = true, .finished = true, .output = ""}));
#ifndef _WIN32
  EXPECT_FALSE(warband_live());
#endif
}

}  // namespace
}  // namespace tarvsd
