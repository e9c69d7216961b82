// The game as a process the launcher did not start: recognised in the process list, then
// followed there by the launch watcher.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "core/timings.h"
#include "game/game_process.h"
#include "game/launch_watch.h"
#include "game/running_game.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

// One entry of a made-up process list. An empty exe, args or env stands for a detail the system
// did not give.
struct FakeProcess {
  long pid;
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  fs::path exe;
};

// Turns a function that returns a process list into a probe. Every query calls it afresh, so the
// list may change between two queries, and looking up a process's arguments or environment counts
// as a reading just as listing does.
ProcessProbe probe_of(const std::function<std::vector<FakeProcess>()>& list) {
  auto find = [list](long pid) -> std::optional<FakeProcess> {
    for (const auto& p : list())
      if (p.pid == pid) return p;
    return std::nullopt;
  };
  ProcessProbe probe;
  probe.list = [list] {
    std::vector<platform::RunningProcess> out;
    for (const auto& p : list()) out.push_back({p.pid, p.name});
    return out;
  };
  probe.arguments = [find](long pid) { return find(pid) ? find(pid)->args : std::vector<std::string>{}; };
  // An unknown process and an unset variable both give nullopt, so the caller cannot tell them
  // apart.
  probe.environment = [find](long pid, const std::string& name) -> std::optional<std::string> {
    const auto p = find(pid);
    if (!p || !p->env.count(name)) return std::nullopt;
    return p->env.at(name);
  };
  probe.executable = [find](long pid) { return find(pid) ? find(pid)->exe : fs::path(); };
  return probe;
}

GameCopy copy_of(GameKind kind, GameLaunch launch, const fs::path& game_dir) {
  GameCopy copy;
  copy.kind = kind;
  copy.launch = launch;
  copy.game_dir = game_dir;
  return copy;
}

const std::map<std::string, std::string> STEAM_ENV = {{"SteamGameId", "48700"}};

// Wine maps Z: to the root of the file system by default, so only that drive can be translated
// without the prefix. Letter case and the kind of slash do not matter.
TEST(GameProcessTest, WineUnixPathMapsOnlyTheZDrive) {
  EXPECT_EQ(wine_unix_path("Z:\\home\\deck\\Warband\\mb_warband.exe"), fs::path("/home/deck/Warband/mb_warband.exe"));
  EXPECT_EQ(wine_unix_path("z:/games/a b"), fs::path("/games/a b"));
  // A bare "Z:" has no path after it, and a path that is already Unix style is refused too, not
  // passed through.
  for (const char* other : {"C:\\Program Files\\mb_warband.exe", "mb_warband.exe", "Z:", "/home/x", ""})
    EXPECT_FALSE(wine_unix_path(other)) << other;
}

TEST(GameProcessTest, TheCopysGameIsToldFromOtherProcesses) {
  const fs::path dir = "/games/steamapps/common/MountBlade Warband";
  const GameCopy steam = copy_of(GameKind::Proton, GameLaunch::Steam, dir);
  const GameCopy lutris = copy_of(GameKind::Proton, GameLaunch::Wine, dir);
  const GameCopy native = copy_of(GameKind::Native, GameLaunch::Steam, dir);
  const std::string win = "Z:\\games\\steamapps\\common\\MountBlade Warband\\";
  struct Case {
    const char* name;
    const GameCopy& copy;
    FakeProcess process;
    bool is_game;
  };
  // "MountBlade Warband2" begins with the right folder's name, so folders must be compared whole
  // and not as text prefixes. A path on D: cannot be translated and is not held against the
  // process, as Steam's game id still matches. Linux cuts process names to 15 characters, which
  // turns mb_warband_linux into mb_warband_linu; there the argument supplies the full name.
  const Case cases[] = {
      {"Proton's game",
       steam,
       {1, "mb_warband.exe", {win + "mb_warband.exe"}, STEAM_ENV, "/usr/bin/wine64-preloader"},
       true},
      {"name in other letter case", steam, {1, "MB_Warband.exe", {win + "mb_warband.exe"}, STEAM_ENV, {}}, true},
      {"WSE2 from its subfolder",
       steam,
       {1, "mb_warband_wse2.exe", {win + "WSE2\\mb_warband_wse2.exe"}, STEAM_ENV, {}},
       true},
      {"on a drive that cannot be read back",
       steam,
       {1, "mb_warband.exe", {"D:\\Warband\\mb_warband.exe"}, STEAM_ENV, {}},
       true},
      {"not started by Steam", steam, {1, "mb_warband.exe", {win + "mb_warband.exe"}, {}, {}}, false},
      {"Steam started another game",
       steam,
       {1, "mb_warband.exe", {win + "mb_warband.exe"}, {{"SteamGameId", "22100"}}, {}},
       false},
      {"another copy's folder",
       steam,
       {1, "mb_warband.exe", {"Z:\\games\\steamapps\\common\\MountBlade Warband2\\mb_warband.exe"}, STEAM_ENV, {}},
       false},
      {"the dedicated server",
       steam,
       {1, "mb_warband_dedicated.exe", {win + "mb_warband_dedicated.exe"}, STEAM_ENV, {}},
       false},
      {"a prefix's game needs no Steam", lutris, {1, "mb_warband.exe", {win + "mb_warband.exe"}, {}, {}}, true},
      {"the native port",
       native,
       {1, "mb_warband_linux", {"./mb_warband_linux"}, STEAM_ENV, dir / "mb_warband_linux"},
       true},
      {"the port's name cut short, told by its argument",
       native,
       {1, "mb_warband_linu", {"./mb_warband_linux"}, {}, {}},
       true},
      {"the port of another copy", native, {1, "mb_warband_linux", {}, {}, "/opt/warband/mb_warband_linux"}, false},
      {"the port's script",
       native,
       {1, "mb_warband.sh", {"/bin/sh", (dir / "mb_warband.sh").string()}, {}, "/bin/bash"},
       false},
      {"the Windows game is not the port",
       native,
       {1, "mb_warband.exe", {win + "mb_warband.exe"}, STEAM_ENV, {}},
       false},
  };
  for (const Case& c : cases) {
    const ProcessProbe probe = probe_of([&] { return std::vector<FakeProcess>{c.process}; });
    EXPECT_EQ(is_game_process(c.copy, {c.process.pid, c.process.name}, probe), c.is_game) << c.name;
    // Searching the list has to agree with the check of a single process, so each row tests both.
    EXPECT_EQ(find_game_process(c.copy, probe).has_value(), c.is_game) << c.name;
  }
}

class FollowedGameTest : public ::testing::Test {
 protected:
  // Shortens the waits: ten checks 10 ms apart make an early-exit window of about 100 ms, and a
  // game that never shows up is given up after 400 ms.
  FollowedGameTest() {
    timings().game_appear_deadline = Ms(400);
    timings().game_follow_interval = Ms(5);
    timings().early_exit_checks = 10;
    timings().early_exit_interval = Ms(10);
  }
  // The timings are shared by the whole program, so later tests would run with the short ones.
  // saved_ is filled before the constructor's body changes them.
  ~FollowedGameTest() override { timings() = saved_; }

  // The game shows up at the list's `appears`-th reading and is gone from the `ends`-th on;
  // 0: never.
  ProcessProbe scripted(int appears, int ends, std::string later_name = "mb_warband.exe") {
    return probe_of([=, this] {
      const int n = ++readings_;
      // An unrelated process stays in the list throughout, so the game's end cannot be told from
      // an empty list.
      std::vector<FakeProcess> list{{7, "steam", {}, {}, {}}};
      if (appears && n >= appears && (!ends || n < ends)) list.push_back({4242, "mb_warband.exe", {}, STEAM_ENV, {}});
      // Puts another program under the id the game had, so a follower that checks the id alone
      // would think the game still runs.
      if (ends && n >= ends && later_name != "mb_warband.exe") list.push_back({4242, later_name, {}, {}, {}});
      return list;
    });
  }

  test::TempDir dir;
  const GameCopy copy = copy_of(GameKind::Proton, GameLaunch::Steam, dir.path());
  std::atomic<int> readings_{0};

 private:
  Timings saved_ = timings();
};

TEST_F(FollowedGameTest, FollowedFromWhenItShowsUpToWhenItIsGone) {
  struct Case {
    const char* name;
    int appears, ends;
    std::string later_name;
    bool early;
  };
  // With 4 and 8 the game is listed from the 4th reading to the 7th. A game that never appears is
  // reported as an early end too, so appeared() is what tells the two apart.
  const Case cases[] = {
      {"ends inside the window after it showed up", 4, 8, "mb_warband.exe", true},
      {"its id taken by another program", 4, 8, "bash", true},
      {"runs past the window", 4, 60, "mb_warband.exe", false},
      {"never shows up", 0, 0, "mb_warband.exe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count carries over between cases; without the reset the next game would be past its
    // first reading, or already gone, at the start.
    readings_ = 0;
    auto game = followed_game(copy, scripted(c.appears, c.ends, c.later_name));
    // Nothing has been seen yet, so the id is 0 until the first match.
    EXPECT_EQ(game->pid(), 0);
    EXPECT_FALSE(game->appeared());
    const GameEnd end = watch_game_blocking(*game, dir.path(), dir / "rgl_log.txt");
    EXPECT_EQ(end.early, c.early);
    EXPECT_FALSE(end.exit_code) << "the system tells no exit code of another's child";
    EXPECT_EQ(game->appeared(), c.appears != 0);
    // The id is kept after the game has ended.
    EXPECT_EQ(game->pid(), c.appears ? 4242 : 0);
    ASSERT_TRUE(game->poll()) << "it stays ended";
  }
}

}  // namespace
}  // namespace tarvsd
