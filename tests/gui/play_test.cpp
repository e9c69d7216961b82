// Play from the window to a running stand-in game and back: the status line, the Play
// entry and the dialogs at every turn, with the game's files checked on disk.
#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "character/armor_service.h"
#include "core/app_environment.h"
#include "core/settings.h"
#include "core/timings.h"
#include "fake_discord.h"
#include "flows/play_flow.h"
#include "flows/play_preparation.h"
#include "game/launch_watch.h"
#include "gui/gui_support.h"
#include "net/deployment.h"
#include "platform/tcp_socket.h"
#include "platform/utf8_path.h"
#include "presence/presence_start.h"
#include "support/fake_game.h"
#include "support/loopback_server.h"
#include "support/profiles_builder.h"
#include "support/temp_dir.h"
#include "unit/presence/presence_test_support.h"
#include "window/colours.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd::test {
namespace {
namespace fs = std::filesystem;

// The module sources of these tests refuse: Play goes on and says so on a line of its own.
const char* LAUNCHED =
    "Warband launched.\nDiscord Rich Presence active while playing.\nLeave this window open until you quit Warband.\n"
    "The backend was not reachable; playing with the module and character you already have.";
const char* CHECKING = "Checking for a module update...";

// A sandbox: launcher folder with our font atlas, a game folder with the stand-in game and
// the game's own font, its own home and APPDATA (Play adjusts the engine settings there),
// and short waits.
class PlayTest : public ::testing::Test {
 protected:
  // `own_armor_port`: Play's armor service on a free port (see ScopedPlayDeployment).
  explicit PlayTest(bool own_armor_port = true) : play_deployment{dir.path() / "bin", own_armor_port} {
    Timings& t = timings();
    t.early_exit_checks = 20;
    t.early_exit_interval = Ms(30);
    t.steam_wait_deadline = Ms(800);
    t.steam_poll_interval = Ms(20);
    t.steam_settle = Ms(50);
  }
  ~PlayTest() override { timings() = saved_; }

  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScopedEnvVar home{"HOME", u8str(dir / "home")};
  ScopedEnvVar appdata{"APPDATA", u8str(dir / "appdata")};
  ScopedPlayDeployment play_deployment;
  ScriptedDialogs dialogs;
  Timings saved_ = timings();

  fs::path game_exe;
  fs::path game() const { return game_exe.parent_path(); }
  fs::path font() const { return game() / "Modules" / "Native" / "Textures" / "font.dds"; }

  // Installs the stand-in game with `control` and saves its path in the settings.
  void make_game(const std::string& control, const Json& more_settings = Json::object()) {
    game_exe = make_game_folder(dir.path(), control);
    write_file(font(), "GAME");
    update_config([&](Json& s) {
      s["warband_path"] = game_exe.string();
      for (auto& [k, v] : more_settings.items()) s[k] = v;
    });
  }
  std::unique_ptr<LauncherWindow> open() {
    auto w = open_launcher(dialogs);
    return w;
  }
  static PlayFlow& play(LauncherWindow& w) { return *w.find<PlayFlow>(); }
  static CanvasText* play_entry(LauncherWindow& w) { return w.main_view().play_entry(); }
  static std::string status(LauncherWindow& w) { return w.state().status_text().toStdString(); }
  static std::string play_text(LauncherWindow& w) { return play_entry(w)->text().toStdString(); }
  // Enabled look: gold, or white while the pointer is still on it after the click.
  bool play_ready(LauncherWindow& w) const {
    return w.state().btn_enabled() && play_text(w) == "Play" && play_entry(w)->fill() != PLAY_DISABLED;
  }
  // Clicks Play and lets the steps that run in the background (the module update check, the
  // favourites, the armor pass) finish: Play is given back, or shows where the click ended.
  void click_play(LauncherWindow& w) {
    click(w, play_entry(w));
    ASSERT_TRUE(wait_until([&] { return !w.state().play_held() || play_text(w) != "Play"; }));
  }
  void set_steam(
      LauncherWindow& w, std::function<bool()> running,
      std::function<std::optional<fs::path>()> exe_path = [] { return std::nullopt; }) {
    SteamProbe probe;
    probe.running = std::move(running);
    probe.exe_path = std::move(exe_path);
    play(w).set_steam_probe(probe);
  }
  // Waits for the game and for the report that follows it.
  void wait_for_game_end(LauncherWindow& w) {
    ASSERT_TRUE(play(w).game_process());
    ASSERT_TRUE(play(w).game_process()->wait_for(std::chrono::seconds(10)).has_value());
    ASSERT_TRUE(wait_until([&] { return w.state().btn_enabled(); }));
  }
  void choose_path_again(LauncherWindow& w) {
    dialogs.folder_answers = {game()};
    click(w, w.main_view().path_link());
  }
  // A whole line of the diagnostic log, after its time stamp.
  bool logged(const std::string& line) const { return log_text().find("] " + line + "\n") != std::string::npos; }
  std::string log_text() const { return read_file(app_environment().log_path()); }
};

TEST_F(PlayTest, GameRunsThenEndsNormally) {
  make_game("run_ms=1800\nrgl_log=ready\n");
  const fs::path rgl = write_file(dir / "home" / "Documents" / "Mount&Blade Warband" / "rgl_config.txt",
                                  "force_vsync = 1\nmax_framerate = 60\n");
  // One character whose favourites hold two other servers.
  const std::string profiles = profiles_file({Profile{.name = "Aldric", .recs = {Rec{.port = 1}, Rec{.port = 2}}}});
  const fs::path profiles_dat = write_file(dir / "appdata" / "Mount&Blade Warband" / "profiles.dat", profiles);
  auto w = open();
  click_play(*w);
  EXPECT_EQ(read_file(rgl), "force_vsync = 0\nmax_framerate = 60\n");
  // The quick passes, in order, before anything that prepares the game's start.
  const std::string log = log_text();
  const auto rgl_line = log.find("] rgl_config: vsync off / framerate capped at 200\n");
  const auto fav_line = log.find("] favourites: patched 1 character(s), +7 entries\n");
  const auto start_line = log.find("] could not preselect module");
  EXPECT_TRUE(rgl_line < fav_line && fav_line < start_line) << log;
  EXPECT_GT(read_file(profiles_dat).size(), profiles.size());
  EXPECT_EQ(read_file(fs::path(profiles_dat) += ".tarvsd_bak"), profiles);
  EXPECT_EQ(status(*w), LAUNCHED);
  EXPECT_EQ(play_text(*w), "Launched");
  EXPECT_EQ(play_entry(*w)->fill(), PLAY_DISABLED);
  EXPECT_FALSE(w->state().btn_enabled());
  EXPECT_EQ(read_file(font()), "ATLAS");  // our atlas while the game runs
  EXPECT_TRUE(wait_until([&] { return read_file(game() / "rgl_log.txt") == "ready\r\n"; }));
  save_screenshot(w.get(), "play_launched");
  // The click chose the modification's module for the start window (there is no registry here).
  EXPECT_TRUE(logged("could not preselect module 'Tarvesh Drovane': Error('no Windows registry on this system')"))
      << log_text();

  wait_for_game_end(*w);
  EXPECT_EQ(status(*w), "Warband closed.");
  EXPECT_TRUE(play_ready(*w));
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_TRUE(wait_until([&] { return read_file(font()) == "GAME"; }));
  EXPECT_EQ(read_file(fs::path(font()) += ".tarvsd_bak"), "GAME");
}

TEST_F(PlayTest, ABackendThatTricklesHoldsPlayNoLongerThanTheClicksDeadline) {
  // Every module source and the backend accept and send a byte now and then, never pausing
  // long enough for a time-out: only the click's one deadline ends the wait.
  std::atomic<bool> ended{false};
  std::atomic<int> asked{0};
  LoopbackServer trickle;
  trickle.server().set_keep_alive_timeout(0);
  trickle.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_chunked_content_provider("application/json", [&ended](size_t offset, httplib::DataSink& sink) {
      if (ended || offset >= 200) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return sink.write(" ", 1);
    });
  });
  trickle.start();
  struct EndTrickle {
    std::atomic<bool>& ended;
    ~EndTrickle() { ended = true; }
  } end_trickle{ended};
  Deployment d = deployment();
  d.DEV_MODULE_SOURCES = {trickle.url("/a"), trickle.url("/b")};
  d.DEV_MODULE_MIRROR_MANIFEST = trickle.url("/m/manifest_module.json");
  d.TARVSD_BACKEND_URL = trickle.url("/api");
  set_deployment(d);
  timings().play_network_deadline = Ms(1500);
  make_game("run_ms=300\n", Json{{"tarvsd_character", "Aldric"}, {"tarvsd_guid", "1234567"}});
  const fs::path troops = write_file(game() / "Modules" / "Native" / "troops.txt", "the game's own troops\n");

  auto w = open();
  const int before = asked.load();  // the start-up checks'
  click_play(*w);
  EXPECT_EQ(play_text(*w), "Launched");
  EXPECT_EQ(status(*w), LAUNCHED);
  EXPECT_GE(asked.load() - before, 2);  // the module check and the character requests went out
  EXPECT_NE(log_text().find("] play: module update check failed: "), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("] module sources: no answer in time\n"), std::string::npos) << log_text();
  // Nothing from the backend: the game's files are as they were.
  EXPECT_EQ(read_file(troops), "the game's own troops\n");
  EXPECT_TRUE(dialogs.calls.empty());
  wait_for_game_end(*w);
}

class ArmorPortPlayTest : public PlayTest {
 protected:
  ArmorPortPlayTest() : PlayTest(false) {}
};

// Another program on the armor service's port: the game would ask it for the player's
// armor. The log and the status line say so, and the game starts all the same.
TEST_F(ArmorPortPlayTest, AnotherProgramOnTheArmorPortIsSaid) {
  if (armor_server_state() != ArmorServerState::NotStarted) GTEST_SKIP() << "started by another test of this process";
  std::unique_ptr<platform::TcpListener> other;
  try {
    other = platform::listen_loopback(ARMOR_SERVICE_PORT);
  } catch (const std::exception&) {
    // Held by some other program already: the same case.
  }
  make_game("run_ms=1500\n");
  auto w = open();
  std::vector<std::string> lines;
  QObject::connect(&w->state(), &LauncherState::status_changed,
                   [&](const QString& text) { lines.push_back(text.toStdString()); });
  click_play(*w);
  EXPECT_NE(std::find(lines.begin(), lines.end(), ARMOR_PORT_HELD), lines.end());
  // The module sources of these tests refuse: the backend's line follows the usual three.
  EXPECT_EQ(status(*w).rfind(std::string("Warband launched. Port 5051 is held by another program: no armor.\n") +
                                 "Discord Rich Presence active while playing.\nLeave this window open until you quit "
                                 "Warband.\n",
                             0),
            0u)
      << status(*w);
  EXPECT_NE(log_text().find("] armor server not started: "), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("127.0.0.1:5051 is held by another program"), std::string::npos) << log_text();
  wait_for_game_end(*w);
  EXPECT_EQ(status(*w), "Warband closed.");
}

TEST_F(PlayTest, EarlyExitIsExplainedAndOffersTheScriptBackup) {
  struct Case {
    const char* name;
    bool steam_copy;
    bool backups;
    bool answer_yes;
    std::string dialog;  // kind|title of the first box
    std::string first_cause;
    std::string scripts_after;
  };
  const Case cases[] = {
      {"own copy", false, false, false, "error|Warband didn't start",
       "  1. Warband needs its first-run setup - run mb_warband.exe once on its own, then use Play.", "patched"},
      {"steam copy", true, false, false, "error|Warband didn't start",
       "  1. Steam isn't running - start Steam, then try again.", "patched"},
      {"backups, declined", false, true, false, "yes_no|Warband didn't start", "", "patched"},
      {"backups, restored", true, true, true, "yes_no|Warband didn't start", "", "original"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.calls.clear();
    make_game("exit_code=1\n");
    const fs::path native = game() / "Modules" / "Native";
    write_file(native / "scripts.txt", "patched");
    fs::remove(game() / "steam_api.dll");
    for (const char* b : {"scripts.txt.bak-tdx", "scripts.txt.bak-tdx-v4"}) fs::remove(native / b);
    if (c.steam_copy) write_file(game() / "steam_api.dll", "");
    if (c.backups) {
      write_file(native / "scripts.txt.bak-tdx-v4", "patched twice");
      write_file(native / "scripts.txt.bak-tdx", "original");
    }
    dialogs.yes_no_answers = {c.answer_yes};
    auto w = open();
    set_steam(*w, [] { return true; });
    click_play(*w);
    wait_for_game_end(*w);
    ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));

    EXPECT_EQ(status(*w), "Warband exited immediately (code 1).\nIt did not start properly.");
    EXPECT_TRUE(play_ready(*w));
    const auto& box = dialogs.calls.front();
    EXPECT_EQ(box.kind + "|" + box.title, c.dialog);
    EXPECT_EQ(box.message.rfind("Mount & Blade: Warband closed straight after starting (exit code 1)", 0), 0u);
    if (!c.first_cause.empty()) EXPECT_NE(box.message.find("Most common causes:\n" + c.first_cause), std::string::npos);
    EXPECT_EQ(dialogs.calls.size(), c.answer_yes ? 2u : 1u);
    if (c.answer_yes) EXPECT_EQ(dialogs.calls.back().kind + "|" + dialogs.calls.back().title, "info|Restored");
    EXPECT_EQ(read_file(native / "scripts.txt"), c.scripts_after);
  }
}

TEST_F(PlayTest, GameThatCannotBeStartedOrIsGone) {
  make_game("exit_code=0\n");
  auto w = open();

  // Not a program: the start fails after our atlas went in, and the game's font is back at once.
  write_file(game_exe, "not a program");
  fs::permissions(game_exe, fs::perms::owner_all);
  click_play(*w);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind + "|" + dialogs.calls[0].title, "error|Launch failed");
  EXPECT_EQ(dialogs.calls[0].message.rfind("Couldn't start Warband: ", 0), 0u);
  EXPECT_NE(status(*w), PREPARING_CHARACTER) << "the wait for the character is over";
  EXPECT_TRUE(play_ready(*w));
  EXPECT_FALSE(play(*w).game_process());
  EXPECT_EQ(read_file(font()), "GAME");
  EXPECT_EQ(read_file(fs::path(font()) += ".tarvsd_bak"), "GAME") << "the swap ran and made its backup";
  EXPECT_NE(log_text().find("] play: game start failed: OSError('Couldn't start Warband: "), std::string::npos)
      << log_text();

  // Deleted after the window found it.
  w = open();
  fs::remove(game_exe);
  dialogs.calls.clear();
  click_play(*w);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind + "|" + dialogs.calls[0].title, "error|Warband missing");
  EXPECT_EQ(dialogs.calls[0].message, "Couldn't find mb_warband.exe. Use 'Change Warband path...'");
  EXPECT_TRUE(play_ready(*w));
}

TEST_F(PlayTest, Wse2StartsFromItsFolderWhileItIsStillThere) {
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted since start" : "present");
    make_game("record=started.txt\n", {{"use_wse2", true}});
    const fs::path wse2 = install_fake_game(game() / "WSE2" / "mb_warband_wse2.exe", "record=started.txt\n");
    fs::remove(game() / "started.txt");
    fs::remove(game() / "WSE2" / "started.txt");
    auto w = open();
    ASSERT_TRUE(w->main_view().wse2_box() && w->main_view().wse2_box()->is_checked());
    if (deleted) fs::remove(wse2);
    const size_t log_before = log_text().size();
    click_play(*w);
    wait_for_game_end(*w);
    const fs::path record = deleted ? game() / "started.txt" : game() / "WSE2" / "started.txt";
    const fs::path exe = deleted ? game_exe : wse2;
    EXPECT_EQ(read_file(record), "exe=" + exe.string() + "\ncwd=" + exe.parent_path().string() + "\n");
    EXPECT_EQ(log_text().find("launching through WSE2", log_before) != std::string::npos, !deleted);
  }
}

TEST_F(PlayTest, SteamIsStartedAndAwaitedWhenTheCopyNeedsIt) {
  make_game("run_ms=1500\n");
  write_file(game() / "steam_api.dll", "");
  // The stand-in game also plays Steam: it notes how it was started, which is when the
  // probe starts seeing it run.
  const fs::path steam = install_fake_game(dir / "Steam" / "steam.exe", "record=started.txt\n");
  const fs::path steam_record = dir / "Steam" / "started.txt";

  const fs::path broken = write_file(dir / "BrokenSteam" / "steam.exe", "not a program");
  fs::permissions(broken, fs::perms::owner_all);

  struct Case {
    const char* name;
    bool installed;
    bool comes_up;
  };
  for (const Case c :
       {Case{"not installed", false, false}, Case{"comes up", true, true}, Case{"never comes up", true, false}}) {
    SCOPED_TRACE(c.name);
    dialogs.calls.clear();
    fs::remove(steam_record);
    auto w = open();
    set_steam(
        *w, [&, up = c.comes_up] { return up && fs::exists(steam_record); },
        [&, installed = c.installed]() -> std::optional<fs::path> {
          if (installed) return steam;
          return std::nullopt;
        });
    click_play(*w);
    if (!c.installed) {
      EXPECT_EQ(status(*w), LAUNCHED);
      EXPECT_NE(log_text().find("play: steam_api.dll present but steam.exe not found, launching without Steam"),
                std::string::npos);
      EXPECT_FALSE(fs::exists(steam_record));
      wait_for_game_end(*w);
      continue;
    }
    EXPECT_EQ(status(*w), "Steam isn't running \u2014 starting it for you...");
    EXPECT_EQ(play_text(*w), "Waiting for Steam...");
    EXPECT_EQ(play_entry(*w)->fill(), PLAY_DISABLED);
    EXPECT_FALSE(w->state().btn_enabled());
    ASSERT_TRUE(wait_until([&] { return fs::exists(steam_record); }));
    EXPECT_TRUE(wait_until([&] { return read_file(steam_record).find("arg=-silent\n") != std::string::npos; }));
    EXPECT_NE(read_file(steam_record).find("cwd=" + steam.parent_path().string() + "\n"), std::string::npos);
    if (c.comes_up) {
      ASSERT_TRUE(wait_until([&] { return play_text(*w) == "Launched"; }));
      EXPECT_EQ(status(*w), LAUNCHED);
      EXPECT_TRUE(dialogs.calls.empty());
      wait_for_game_end(*w);
    } else {
      ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
      EXPECT_EQ(dialogs.calls[0].kind + "|" + dialogs.calls[0].title, "warning|Steam");
      EXPECT_EQ(dialogs.calls[0].message,
                "Steam didn't come up within 90 seconds. Once it's running (check your system tray), press Play "
                "again.");
      EXPECT_TRUE(play_ready(*w));
      EXPECT_FALSE(play(*w).game_process());
    }
  }

  // Steam found but it cannot be started: an error box and Play is ready; no game.
  dialogs.calls.clear();
  auto w = open();
  set_steam(
      *w, [] { return false; }, [&]() -> std::optional<fs::path> { return broken; });
  click_play(*w);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind + "|" + dialogs.calls[0].title, "error|Steam");
  EXPECT_EQ(dialogs.calls[0].message.rfind("Couldn't start Steam: ", 0), 0u);
  EXPECT_TRUE(play_ready(*w));
  EXPECT_FALSE(play(*w).game_process());
}

TEST_F(PlayTest, ChangingThePathWhileSteamIsAwaitedOrTheGameRunsKeepsPlayHeld) {
  make_game("run_ms=1500\n");
  write_file(game() / "steam_api.dll", "");
  const fs::path steam = install_fake_game(dir / "Steam" / "steam.exe", "");
  std::atomic<bool> steam_up{false};
  auto w = open();
  set_steam(
      *w, [&] { return steam_up.load(); }, [&]() -> std::optional<fs::path> { return steam; });
  auto still_held = [&](const std::string& look) {
    choose_path_again(*w);
    EXPECT_TRUE(w->state().status_text().startsWith("Warband detected:\n")) << status(*w);
    EXPECT_EQ(play_text(*w), look);
    EXPECT_EQ(play_entry(*w)->fill(), PLAY_DISABLED);
    EXPECT_FALSE(w->state().btn_enabled());
    click(*w, play_entry(*w));  // ignored: one game start at a time
  };

  click_play(*w);
  ASSERT_EQ(play_text(*w), "Waiting for Steam...");
  still_held("Waiting for Steam...");
  steam_up = true;
  ASSERT_TRUE(wait_until([&] { return play_text(*w) == "Launched"; }));
  const auto first = play(*w).game_process();
  still_held("Launched");
  EXPECT_EQ(play(*w).game_process(), first) << "no second game";
  for (const auto& call : dialogs.calls) EXPECT_EQ(call.kind, "pick_folder") << call.title;
  wait_for_game_end(*w);
  EXPECT_TRUE(play_ready(*w));
  EXPECT_EQ(status(*w), "Warband closed.");
}

TEST_F(PlayTest, GamesFontIsBackBeforePlayIsAvailableAgain) {
  // A large atlas takes a moment to copy back: a report that did not wait for it would
  // make Play available while the atlas is still ours.
  const std::string game_font = "GAME" + std::string(32 << 20, 'g');
  for (const char* control : {"run_ms=900\n", "exit_code=3\n"}) {
    SCOPED_TRACE(control);
    make_game(control);
    write_file(font(), game_font);
    fs::remove(fs::path(font()) += ".tarvsd_bak");
    auto w = open();
    std::optional<std::string> font_when_ready;
    QObject::connect(&w->state(), &LauncherState::btn_enabled_changed, w.get(), [&](bool enabled) {
      if (enabled && play(*w).game_process() && !font_when_ready) font_when_ready = read_file(font());
    });
    click_play(*w);
    ASSERT_EQ(play_text(*w), "Launched");
    ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
    ASSERT_TRUE(font_when_ready);
    EXPECT_EQ(font_when_ready->size(), game_font.size());
    EXPECT_TRUE(*font_when_ready == game_font) << "the game's own font, whole";
  }
}

TEST_F(PlayTest, ClosingTheWindowLeavesTheGameRunning) {
  make_game("run_ms=30000\n");
  auto w = open();
  click_play(*w);
  ASSERT_EQ(play_text(*w), "Launched");
  const auto game = play(*w).game_process();
  bool told = false;
  bool started_first = false;
  QObject::connect(w.get(), &LauncherWindow::closing, [&] { told = w->is_closing(); });
  // What must not wait for the features (the player's lock) hears of the close before them.
  QObject::connect(w.get(), &LauncherWindow::close_started, [&] { started_first = !told; });
  bool closed = false;
  QObject::connect(w.get(), &LauncherWindow::closed, [&] { closed = true; });
  w->close();
  EXPECT_TRUE(told) << "features hear of the close";
  EXPECT_TRUE(started_first);
  EXPECT_TRUE(dialogs.calls.empty()) << "a running game is no reason to ask";
  // The watchers are stopped and waited for; the close then completes.
  ASSERT_TRUE(wait_until([&] { return closed; }));
  EXPECT_TRUE(w->activities().idle());
  w.reset();
  QApplication::processEvents();
  EXPECT_FALSE(game->poll().has_value()) << "the game keeps running";
  game->terminate();
  game->wait();
  // Nothing watches the game any more: its font stays swapped until the next start's
  // recovery puts the game's own back.
  pump_for(std::chrono::milliseconds(300));
  EXPECT_NE(read_file(font()), "GAME");
  EXPECT_EQ(read_file(fs::path(font()) += ".tarvsd_bak"), "GAME");
}

TEST_F(PlayTest, PresenceSidecarFollowsTheBoxAndGoesWithTheWindow) {
  // The sidecar beside the launcher, with the application id beside it; the stand-in
  // backend places the player on Siege; the stand-in Discord records what it is shown.
  const fs::path bin = dir / "bin";
  fs::copy_file(TARVSD_PRESENCE_EXE, bin / presence_program_file_name());
  write_file(bin / "deployment.json", Json{{"CLIENT_ID", "1000000000000000001"}}.dump());
  StandInBackend backend;
  backend.set_servers(sample_servers());
  backend.set_where(Json{{"1234567", {{"server", "Tarvesh_Siege"}}}});
  Deployment d = deployment();
  d.TARVSD_BACKEND_URL = backend.api();
  set_deployment(d);
  TempDir runtime;
  ScopedEnvVar xdg("XDG_RUNTIME_DIR", runtime.path().string());
  fakediscord::FakeDiscord discord({.folder = runtime.path()});
  discord.start();
  timings().early_exit_checks = 1;  // a game stopped by the test is not an early exit
  make_game(
      "run_ms=60000\nstop_file=stop\nrgl_log=Welcome [TD]Aldric to Tarvesh Drovane\nrgl_log=Your GUID is 1234567\n");
  auto play_once = [&](LauncherWindow& w) {
    fs::remove(game() / "stop");
    click_play(w);
    ASSERT_EQ(play_text(w), "Launched");
  };
  auto end_game = [&](LauncherWindow& w) {
    wait_until([] { return false; }, std::chrono::milliseconds(200));  // past the early-exit checks
    write_file(game() / "stop", "");
    wait_for_game_end(w);
  };

  auto w = open();
  click(*w, w->main_view().presence_box());
  ASSERT_FALSE(w->state().presence_enabled());
  play_once(*w);
  EXPECT_EQ(status(*w), LAUNCHED) << "the same text without presence";
  end_game(*w);
  EXPECT_FALSE(play(*w).presence_process()) << "nothing starts while the box is clear";
  EXPECT_EQ(discord.ready_count(), 0);

  click(*w, w->main_view().presence_box());
  play_once(*w);
  const auto sidecar = play(*w).presence_process();
  ASSERT_TRUE(sidecar);
  ASSERT_TRUE(discord.wait_for_activities(1, std::chrono::seconds(30)));
  const Json shown = discord.activities()[0];
  EXPECT_EQ(shown["pid"], sidecar->pid());
  EXPECT_EQ(shown["activity"]["details"], "Castle Siege");
  EXPECT_EQ(shown["activity"]["state"], "Siege - 22/64 players");
  end_game(*w);

  // The next game keeps the sidecar that still runs.
  play_once(*w);
  EXPECT_EQ(play(*w).presence_process(), sidecar);
  EXPECT_FALSE(sidecar->poll().has_value());
  for (const auto& call : dialogs.calls) ADD_FAILURE() << call.kind << "|" << call.title << "|" << call.message;

  // The sidecar goes with the window; the game stays.
  w->close();
  EXPECT_TRUE(sidecar->wait_for(std::chrono::seconds(10)).has_value());
  EXPECT_FALSE(play(*w).game_process()->poll().has_value());
  end_game(*w);
}

TEST_F(PlayTest, SidecarThatCannotStartIsReportedAndTheGameStillStarts) {
  write_file(dir / "bin" / presence_program_file_name(), "not a program");
  fs::permissions(dir / "bin" / presence_program_file_name(), fs::perms::owner_all);
  make_game("run_ms=300\n");
  auto w = open();
  click_play(*w);
  EXPECT_EQ(play_text(*w), "Launched");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind + "|" + dialogs.calls[0].title, "warning|Discord presence");
  EXPECT_EQ(dialogs.calls[0].message.rfind("Couldn't start presence sidecar: ", 0), 0u) << dialogs.calls[0].message;
  wait_for_game_end(*w);
}

}  // namespace
}  // namespace tarvsd::test
