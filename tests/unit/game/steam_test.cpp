#include <gtest/gtest.h>

#include "game/steam.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {
namespace fs = std::filesystem;

TEST(SteamTest, CopyNeedsSteamWhenSteamApiDllIsBesideIt) {
  test::TempDir tmp;
  const fs::path exe = test::write_file(tmp / "game" / "mb_warband.exe", "");
  EXPECT_FALSE(install_needs_steam(exe));
  test::write_file(tmp / "game" / "steam_api.dll", "");
  EXPECT_TRUE(install_needs_steam(exe));
  EXPECT_FALSE(install_needs_steam({}));
}

TEST(SteamTest, ExecutableFromTheRegistryOnlyWhenItExists) {
  test::TempDir tmp;
  const fs::path steam = test::write_file(tmp / "Steam" / "steam.exe", "");
  platform::MemoryRegistry reg;
  EXPECT_FALSE(steam_exe_path(reg).has_value());
  reg.set_string(platform::Hive::CurrentUser, "Software\\Valve\\Steam", "SteamExe", (tmp / "gone.exe").string());
  EXPECT_FALSE(steam_exe_path(reg).has_value());
  reg.set_string(platform::Hive::CurrentUser, "Software\\Valve\\Steam", "SteamExe", steam.string());
  EXPECT_EQ(steam_exe_path(reg), steam);
}

}  // namespace
}  // namespace tarvsd
