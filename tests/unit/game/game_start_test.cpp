// Starting a Steam copy off Windows when the Steam command is not on PATH: the steam://
// address goes to the desktop's opener, and the game Steam starts is followed all the same.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/timings.h"
#include "game/game_start.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

struct ShortFollow {
  ShortFollow() {
    timings().game_appear_deadline = Ms(20000);
    timings().game_follow_interval = Ms(20);
  }
  ~ShortFollow() { timings() = saved; }
  Timings saved = timings();
};

TEST(GameStartTest, WithoutTheSteamCommandTheSteamAddressIsOpened) {
  test::TempDir dir;
  test::ScopedAppEnvironment env(dir.path());
  ShortFollow follow;
  const fs::path base = fs::canonical(dir.path());
  const fs::path lib = base / "Steam";
  write_file(lib / "steamapps" / "appmanifest_48700.acf", "\"AppState\" { \"installdir\" \"MountBlade Warband\" }");
  const fs::path exe = test::install_fake_game(lib / "steamapps" / "common" / "MountBlade Warband" / "mb_warband.exe",
                                               "run_ms=20000\nstop_file=stop\n");
  DiscoverySources src;
  src.home_dir = [&] { return base / "home"; };
  src.linux_layouts = true;
  const GameCopy copy = describe_game_copy(exe, src);
  ASSERT_EQ(copy.launch, GameLaunch::Steam);

  // Only the opener on PATH: the stand-in Steam answers steam:// addresses too.
  const fs::path bin = base / "bin";
  test::install_fake_steam(bin,
                           "record=" + (base / "calls.txt").string() + "\ngame=" + exe.string() + "\nkind=proton\n");
  fs::rename(bin / "steam", bin / "xdg-open");
  fs::remove(bin / "flatpak");
  test::ScopedEnvVar path("PATH", bin.string());

  const auto game = start_warband(copy, std::nullopt);
  for (int i = 0; i < 500 && !game->appeared() && !game->poll(); ++i) std::this_thread::sleep_for(Ms(20));
  ASSERT_TRUE(game->appeared());
  EXPECT_EQ(read_file(base / "calls.txt"), "steam://rungameid/48700\n");
  const std::string log = read_file(base / "tarvsd_launcher_log.txt");
  EXPECT_NE(log.find("] could not ask Steam to start the game with steam -applaunch 48700: "), std::string::npos)
      << log;
  EXPECT_NE(log.find("] launching through Steam: xdg-open steam://rungameid/48700\n"), std::string::npos) << log;
  write_file(exe.parent_path() / "stop", "");
  EXPECT_TRUE(game->wait_for(std::chrono::seconds(20)).has_value());

  // Neither: the start fails with the system's reason, as a game that cannot start does.
  fs::remove(bin / "xdg-open");
  EXPECT_THROW(start_warband(copy, std::nullopt), std::runtime_error);
}

}  // namespace
}  // namespace tarvsd
