/*
 * Checks how a copy is found to need Steam, where the Steam program is looked up, and that waiting
 * for Steam can be stopped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>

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
  // An empty path means no copy, and so no need for Steam.
  EXPECT_FALSE(install_needs_steam({}));
}

TEST(SteamTest, ExecutableFromTheRegistryOnlyWhenItExists) {
  test::TempDir tmp;
  const fs::path steam = test::write_file(tmp / "Steam" / "steam.exe", "");
  platform::MemoryRegistry reg;
  EXPECT_FALSE(steam_exe_path(reg).has_value());
  // A registry value pointing to a file that is gone counts as no Steam.
  reg.set_string(platform::Hive::CurrentUser, "Software\\Valve\\Steam", "SteamExe", (tmp / "gone.exe").string());
  EXPECT_FALSE(steam_exe_path(reg).has_value());
  reg.set_string(platform::Hive::CurrentUser, "Software\\Valve\\Steam", "SteamExe", steam.string());
  EXPECT_EQ(steam_exe_path(reg), steam);
}

// The 90 s wait for Steam, and the settling time once it runs, end at once when stopped.
TEST(SteamTest, TheWaitForSteamEndsWhenStopped) {
  for (const bool up : {false, true}) {
    SCOPED_TRACE(up ? "settling" : "waiting");
    std::stop_source stop;
    // With up true the wait still lasts beyond 300 ms, because the settling time follows. The
    // future is declared after the stop source, so it is destroyed first and joins its thread
    // while the source still exists.
    auto done = std::async(std::launch::async, [&] { return wait_for_steam([up] { return up; }, stop.get_token()); });
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    stop.request_stop();
    // Asserted, because get() below would block if the wait had not ended.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(done.get()) << "a stopped wait is no Steam";
  }
}

}  // namespace
}  // namespace tarvsd
