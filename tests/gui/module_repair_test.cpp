// "Repair module" in the window, --repair-module, and Play's look at the module's files
// before every start, against a loopback module source.
#include <QApplication>

#include <gtest/gtest.h>

#include "app/launcher_app.h"
#include "app/launcher_start.h"
#include "core/app_environment.h"
#include "core/settings.h"
#include "core/timings.h"
#include "data_server.h"
#include "flows/module_flow.h"
#include "flows/play_flow.h"
#include "game/game_layout.h"
#include "gui/gui_support.h"
#include "module/module_channel.h"
#include "net/deployment.h"
#include "sample_module.h"
#include "support/fake_game.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "window/colours.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd::test {
namespace {
namespace fs = std::filesystem;

// Both the served source and the installed copy are built from this list, and its length shows up
// in expected texts such as "All 3 files are intact", so adding a file changes those too.
const std::vector<devserver::SampleFile> FILES = {{"module.ini", "module_name = Tarvesh Drovane\n"},
                                                  {"troops.txt", "troops v5\n"},
                                                  {"Data/item_kinds1.txt", "itemsfile version 3\n"}};

class ModuleRepairWindowTest : public ::testing::Test {
 protected:
  // Sets up an installed module that matches what the loopback source serves; each test then
  // damages the copy or the source in its own way. The server starts first because the
  // deployment's addresses are taken from it.
  void SetUp() override {
    saved_ = timings();
    timings().download_retry_pause = Ms(1);
    timings().early_exit_checks = 2;  // the launch watchers finish while the window lives
    timings().early_exit_interval = Ms(10);
    devserver::serve_folder(srv.server(), data);
    srv.server().set_keep_alive_timeout(0);
    srv.start();
    Deployment d = Deployment::build_defaults();
    // Files are written for /s1 alone. The other two sources and the mirror have nothing behind
    // them, so a test that empties s1 leaves nowhere to fetch a file from.
    d.DEV_MODULE_SOURCES = {srv.url("/s1"), srv.url("/s2"), srv.url("/s3")};
    d.DEV_MODULE_MIRROR_MANIFEST = srv.url("/mirror/manifest_module.json");
    d.DEV_MODULE_MIRROR_ZIP = srv.url("/mirror/TarveshDrovane.zip");
    set_deployment(d);
    set_dev_module_base(d.DEV_MODULE_SOURCES.front());
    devserver::write_module_source(data / "s1", FILES, 5, "TarveshDrovane.zip");
    write_file(exe, "MZ");
    write_file(game / "Modules/Native/module.ini", "");
    for (const auto& f : FILES) write_file(module / f.rel, f.content);
    // The marker carries the same 5 that the source was written with, so the damaged files are the
    // difference to be found, not an update.
    write_file(module / MODULE_VERSION_MARKER, R"({"module_version": 5, "sha256": ""})");
    fs::create_directories(dir / "bin");
    update_config([&](Json& s) { s["warband_path"] = exe.string(); });
  }
  // Timings and deployment are shared by the whole process, so later tests would inherit the short
  // waits and loopback addresses without this.
  void TearDown() override {
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }
  static ModuleFlow& modules(LauncherWindow& w) { return *w.find<ModuleFlow>(); }
  std::string status(LauncherWindow& w) { return w.state().status_text().toStdString(); }

  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScriptedDialogs dialogs;
  fs::path data = dir / "data";
  fs::path game = dir / "game";
  fs::path exe = game / "mb_warband.exe";
  fs::path module = game / "Modules" / DROVANE_MODULE;
  LoopbackServer srv;
  Timings saved_;
};

TEST_F(ModuleRepairWindowTest, RepairLinkBesideAnInstalledModuleMendsIt) {
  auto w = open_launcher(dialogs);
  MainView& m = w->main_view();
  modules(*w).refresh_modlink();
  CanvasText* repair = m.repair_link();
  ASSERT_TRUE(repair->isVisible());
  EXPECT_EQ(repair->text().toStdString(), "Repair module");
  EXPECT_EQ(repair->fill(), GREEN);
  // Beside "Uninstall module", on its line, clear of it and of the shaders link.
  EXPECT_EQ(repair->pos().y(), m.module_link()->pos().y());
  EXPECT_GT(repair->sceneBoundingRect().left(), m.module_link()->sceneBoundingRect().right());
  EXPECT_FALSE(repair->sceneBoundingRect().intersects(m.shaders_link()->sceneBoundingRect()));

  // Both texts are 10 bytes long, so comparing sizes would miss the change: the repair has to look
  // at the content.
  write_file(module / "troops.txt", "troops v4\n");  // altered, same size
  fs::remove(module / "Data/item_kinds1.txt");
  // This file is not in FILES. The repair must neither delete it nor count it.
  write_file(module / "Data/mine.txt", "the player's own");
  click(*w, repair);
  // Once the folder check has passed: dimmed, and Play held, while it runs.
  EXPECT_TRUE(wait_until([&] { return repair->fill() == PLAY_DISABLED && !w->state().btn_enabled(); }));
  // The held state was awaited just before, so this wait ends with the repair and not with the
  // idle state that preceded the click.
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  // One altered and one missing file make two; module.ini was intact and is not counted.
  EXPECT_EQ(status(*w), "2 files repaired");
  EXPECT_TRUE(dialogs.calls.empty());
  for (const auto& f : FILES) EXPECT_EQ(read_file(module / f.rel), f.content) << f.rel;
  EXPECT_EQ(read_file(module / "Data/mine.txt"), "the player's own");
  EXPECT_EQ(repair->fill(), GREEN);
  EXPECT_FALSE(m.cancel_link()->isVisible());
  save_screenshot(w.get(), "module_repaired");

  click(*w, repair);
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  EXPECT_EQ(status(*w), "All 3 files are intact");

  // No module, no repair: the link offers the install instead.
  fs::remove_all(module);
  // The folder was removed behind the window's back, so the links have to be worked out anew.
  modules(*w).refresh_modlink();
  EXPECT_FALSE(repair->isVisible());
  EXPECT_EQ(m.module_link()->text().toStdString(), "Install module");
}

TEST_F(ModuleRepairWindowTest, AFailedRepairIsExplainedAndChangesNothing) {
  // Done before the window opens, so the repair can learn that troops.txt is missing but finds no
  // source to fetch it from.
  fs::remove_all(data / "s1" / "module_files");  // the sources have no single files
  fs::remove(module / "troops.txt");
  auto w = open_launcher(dialogs);
  modules(*w).start_repair();
  ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
  EXPECT_TRUE(w->state().btn_enabled());
  EXPECT_EQ(status(*w), "Module repair failed.");
  EXPECT_EQ(dialogs.calls.back().kind, "error");
  EXPECT_EQ(dialogs.calls.back().title, "Repair failed");
  // rfind with position 0 tests for a prefix; the cause that follows is left open.
  EXPECT_EQ(dialogs.calls.back().message.rfind("Could not repair the module:\n", 0), 0u);
  EXPECT_FALSE(fs::exists(module / "troops.txt"));
}

TEST_F(ModuleRepairWindowTest, RepairModuleOnTheCommandLineStartsOnceTheGameIsKnown) {
  fs::remove(module / "troops.txt");
  // The window is built but not yet shown, so the repair is asked for early and has to wait its
  // turn instead of being dropped.
  auto w = build_launcher(dialogs);
  repair_module_at_start(*w);  // before the start has found the game
  w->show();
  ASSERT_TRUE(wait_until([&] { return status(*w) == "1 file repaired"; }));
  EXPECT_EQ(read_file(module / "troops.txt"), "troops v5\n");
  // The status text can appear before Play is given back, so the test waits for both.
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
}

TEST_F(ModuleRepairWindowTest, PlayFetchesAMissingFileBeforeTheGameStarts) {
  install_fake_game(exe, "run_ms=300\n");
  auto window = open_launcher(dialogs);
  LauncherWindow& w = *window;
  PlayFlow& play = *w.find<PlayFlow>();
  fs::remove(module / "Data/item_kinds1.txt");
  click(w, w.main_view().play_entry());
  // The file is read as soon as a game process exists, which shows that the fetch came before the
  // start and not alongside it.
  ASSERT_TRUE(wait_until([&] { return play.game_process() != nullptr; }));
  EXPECT_EQ(read_file(module / "Data/item_kinds1.txt"), "itemsfile version 3\n");
  const std::string log = read_file(app_environment().log_path());
  // Only item_kinds1.txt is gone; the other two still have their sizes. This look goes by presence
  // and size, unlike the link's repair, which also caught a same-size change.
  EXPECT_NE(log.find("play: 1 of 3 module files missing or of another size"), std::string::npos);
  EXPECT_TRUE(dialogs.calls.empty());
  play.game_process()->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(wait_until([&] { return w.state().btn_enabled(); }));

  // The sources cannot give it: the player is told, and the game starts all the same.
  fs::remove_all(data / "s1" / "module_files");
  fs::remove(module / "Data/item_kinds1.txt");
  // Kept so that the wait below can tell the second start from the first game, which has already
  // ended.
  const auto first = play.game_process();
  click(w, w.main_view().play_entry());
  ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
  // A warning here, where the repair link reports an error: the failed fetch does not stop the
  // start.
  EXPECT_EQ(dialogs.calls.back().kind, "warning");
  EXPECT_EQ(dialogs.calls.back().title, "Repair failed");
  ASSERT_TRUE(wait_until([&] { return play.game_process() != first; }));
  play.game_process()->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(wait_until([&] { return w.state().btn_enabled(); }));
}

}  // namespace
}  // namespace tarvsd::test
