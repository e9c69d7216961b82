#include <gtest/gtest.h>

#include <chrono>

#include "art/font_swap.h"
#include "support/file_size_limit.h"
#include "support/locked_file.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A launcher folder holding our atlas, and a game folder holding the game's font.
class FontSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    atlas = write_file(launcher / "font_assets" / "tarvsd_playfair.dds", "ATLAS");
    font = write_file(game / "Modules" / "Native" / "Textures" / "font.dds", "GAME");
    fs::last_write_time(font, fs::file_time_type::clock::now() - std::chrono::hours(48));
  }
  test::TempDir tmp;
  fs::path launcher = tmp / "bin";
  fs::path game = tmp / "Warband";
  test::ScopedAppEnvironment env{launcher};
  fs::path atlas, font;
  fs::path backup() const { return fs::path(font) += ".tarvsd_bak"; }
};

TEST_F(FontSwapTest, SwapKeepsOneBackupOfTheGameFileAndRestoreCopiesItBack) {
  const auto game_time = fs::last_write_time(font);
  ASSERT_TRUE(swap_to_tarvsd_font(game));
  EXPECT_EQ(read_file(font), "ATLAS");
  EXPECT_EQ(read_file(backup()), "GAME");
  EXPECT_EQ(fs::last_write_time(backup()), game_time);
  EXPECT_FALSE(fs::exists(fs::path(font) += ".tmp"));

  // A second swap (the launcher ended while our atlas was in place) keeps the game's backup.
  ASSERT_TRUE(swap_to_tarvsd_font(game));
  EXPECT_EQ(read_file(backup()), "GAME");

  restore_vanilla_font(game);
  EXPECT_EQ(read_file(font), "GAME");
  EXPECT_EQ(fs::last_write_time(font), game_time);
  EXPECT_EQ(read_file(backup()), "GAME");  // the backup stays

  // From restored straight to swapped again.
  ASSERT_TRUE(swap_to_tarvsd_font(game));
  EXPECT_EQ(read_file(font), "ATLAS");
}

TEST_F(FontSwapTest, WithoutAtlasNothingIsTouchedAndWithoutTargetNothingIsBackedUp) {
  fs::remove(atlas);
  EXPECT_FALSE(swap_to_tarvsd_font(game));
  EXPECT_EQ(read_file(font), "GAME");
  EXPECT_FALSE(fs::exists(backup()));

  write_file(launcher / "font_assets" / "tarvsd_playfair.dds", "ATLAS");
  fs::remove(font);
  EXPECT_TRUE(swap_to_tarvsd_font(game));
  EXPECT_FALSE(fs::exists(font));
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(FontSwapTest, AtlasIsLookedUpInFontAssetsFirstThenInTheAssetRoot) {
  EXPECT_EQ(FONT_ASSET_DDS(), atlas);
  EXPECT_EQ(get_font_targets(game).at(font), atlas);
  fs::remove(atlas);
  // Development mode: the asset root is the launcher folder's parent.
  const fs::path in_root = write_file(tmp / "tarvsd_playfair.dds", "ROOT");
  EXPECT_EQ(FONT_ASSET_DDS(), in_root);
  ASSERT_TRUE(swap_to_tarvsd_font(game));
  EXPECT_EQ(read_file(font), "ROOT");
}

TEST_F(FontSwapTest, FailedSwapLeavesTheGameFileWhole) {
  // The game holds its file (it already runs): the atlas cannot take its place.
  test::LockedFile held(font);
  if (!held.locked()) GTEST_SKIP() << "the file system cannot lock files here";
  EXPECT_FALSE(swap_to_tarvsd_font(game));
  EXPECT_EQ(read_file(font), "GAME");
  EXPECT_EQ(read_file(backup()), "GAME");
}

TEST_F(FontSwapTest, ACopyCutShortNeverBecomesTheBackupOrTheGameFile) {
  if (!test::FileSizeLimit::supported()) GTEST_SKIP() << "no file size cap on this system";
  // Larger than the disk has room for, as far as the copies below are concerned.
  const std::string game_font(4096, 'G');
  write_file(font, game_font);
  {
    test::FileSizeLimit full_disk(1000);
    EXPECT_FALSE(swap_to_tarvsd_font(game));
  }
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_TRUE(read_file(font) == game_font);
  // With room again, the backup made now holds the whole game file.
  ASSERT_TRUE(swap_to_tarvsd_font(game));
  EXPECT_TRUE(read_file(backup()) == game_font);

  // A restore that runs out of room leaves our atlas in place rather than half the game's file.
  const fs::path xml = write_file(game / "Data" / "font_data.xml", "<legacy/>");
  write_file(game / "Data" / "font_data.xml.tarvsd_bak", std::string(4096, 'X'));
  {
    test::FileSizeLimit full_disk(1000);
    startup_font_recovery(game / "mb_warband.exe");
  }
  EXPECT_EQ(read_file(font), "ATLAS");
  EXPECT_EQ(read_file(xml), "<legacy/>");
  EXPECT_TRUE(fs::exists(game / "Data" / "font_data.xml.tarvsd_bak"));
  EXPECT_FALSE(fs::exists(fs::path(font) += ".tmp"));

  startup_font_recovery(game / "mb_warband.exe");
  EXPECT_TRUE(read_file(font) == game_font);
  EXPECT_TRUE(read_file(xml) == std::string(4096, 'X'));
}

TEST_F(FontSwapTest, StartupRecoveryRestoresLeftoversOnce) {
  ASSERT_TRUE(swap_to_tarvsd_font(game));  // launcher ended while the game ran
  const fs::path xml = write_file(game / "Data" / "font_data.xml", "<legacy/>");
  write_file(game / "Data" / "font_data.xml.tarvsd_bak", "<game/>");

  startup_font_recovery(game / "mb_warband.exe");
  EXPECT_EQ(read_file(font), "GAME");
  EXPECT_EQ(read_file(xml), "<game/>");
  EXPECT_FALSE(fs::exists(game / "Data" / "font_data.xml.tarvsd_bak"));

  write_file(xml, "<edited/>");
  startup_font_recovery(game / "mb_warband.exe");
  EXPECT_EQ(read_file(xml), "<edited/>");

  // No game detected: nothing happens.
  ASSERT_TRUE(swap_to_tarvsd_font(game));
  startup_font_recovery({});
  EXPECT_EQ(read_file(font), "ATLAS");
}

}  // namespace
}  // namespace tarvsd
