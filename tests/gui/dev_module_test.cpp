// The window's module and shader actions against a loopback stand-in backend.
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/app_environment.h"
#include "core/settings.h"
#include "core/timings.h"
#include "data_server.h"
#include "flows/download_support.h"
#include "flows/module_flow.h"
#include "flows/play_flow.h"
#include "flows/shaders_flow.h"
#include "game/game_layout.h"
#include "gui/gui_support.h"
#include "module/module_channel.h"
#include "net/deployment.h"
#include "net/download.h"
#include "sample_module.h"
#include "support/fake_game.h"
#include "support/file_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "window/colours.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd::test {
namespace {
namespace fs = std::filesystem;

// Drives the real launcher window with clicks while a loopback server plays the module sources,
// the mirror and the shader pack. serve() writes a module version into the first source, scripted
// answers reply to the dialogs, and the tests run events until the window's state shows that the
// background work has ended. A gate on the server can hold one chosen request, which freezes a
// check or a download at a known point. Timings and deployment are process-wide, so the fixture
// sets them before each test and puts them back afterwards.
std::vector<devserver::SampleFile> module_files(int v) {
  return {{"module.ini", "module_name = Tarvesh Drovane\n"}, {"troops.txt", "troops v" + std::to_string(v) + "\n"}};
}

// Holds the next requests for the module manifest (or for another file) on the server
// until released.
class RequestGate {
 public:
  // Call this only once requests held earlier have been answered. A released thread that has not
  // woken yet would find open_ false again and keep waiting. what is matched as a part of the
  // request's path.
  void hold_next(int count, std::string what = MODULE_MANIFEST_NAME) {
    std::lock_guard lock(mutex_);
    to_hold_ = count;
    what_ = std::move(what);
    held_ = answered_ = 0;
    open_ = false;
  }
  // The gate stays open until the next hold_next(). A request that arrives after this is still
  // counted, but goes straight through.
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Counts requests that have left the gate, which is before their response is sent. A test must
  // still allow time for the answer to reach the window.
  int answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  // On the server's threads, before a request is answered.
  void pass(const httplib::Request& request) {
    std::unique_lock lock(mutex_);
    if (to_hold_ == 0 || request.path.find(what_) == std::string::npos) return;
    --to_hold_;
    ++held_;
    // The wait gives up the mutex, so the test can call held() and release() while this server
    // thread is blocked.
    changed_.wait(lock, [&] { return open_; });
    ++answered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int to_hold_ = 0, held_ = 0, answered_ = 0;
  std::string what_;
  bool open_ = true;
};

// Only the s1 folder is ever filled. The other two sources and the mirror answer 404, so a test
// that serves nothing sees the whole chain of sources fail.
class DevModuleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = timings();
    // Failed downloads are retried after a pause. One millisecond keeps the tests of failing
    // downloads short.
    timings().download_retry_pause = Ms(1);
    fs::create_directories(data);
    srv.server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      gate.pass(request);
      // Unhandled lets the server go on to its normal routing, so the gate delays a request but
      // never answers it.
      return httplib::Server::HandlerResponse::Unhandled;
    });
    devserver::serve_folder(srv.server(), data, rate_);
    srv.server().set_keep_alive_timeout(0);
    srv.start();
    Deployment d = Deployment::build_defaults();
    d.DEV_MODULE_SOURCES = {srv.url("/s1"), srv.url("/s2"), srv.url("/s3")};
    d.DEV_MODULE_MIRROR_MANIFEST = srv.url("/mirror/manifest_module.json");
    d.DEV_MODULE_MIRROR_ZIP = srv.url("/mirror/TarveshDrovane.zip");
    set_deployment(d);
    set_dev_module_base(d.DEV_MODULE_SOURCES.front());
    // A stub executable and a Native module stand for an installed game. Tests that really start
    // it replace the stub with install_fake_game().
    write_file(exe, "MZ");
    write_file(game / "Modules/Native/module.ini", "");
    fs::create_directories(dir / "bin");
    update_config([&](Json& s) { s["warband_path"] = exe.string(); });
  }
  void TearDown() override {
    // Comes first so that a request still held after a failed check is let go. A server thread
    // blocked in the gate could not finish.
    gate.release();
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }
  std::unique_ptr<LauncherWindow> open() {
    auto w = open_launcher(dialogs);
    return w;
  }
  // Calling it again replaces what the source offers. With the default null the manifest lists no
  // shader pack.
  nlohmann::json serve(int version, const nlohmann::json& reshade = nullptr) {
    return devserver::write_module_source(data / "s1", module_files(version), version, "TarveshDrovane.zip", reshade);
  }
  fs::path module() const { return game / "Modules" / DROVANE_MODULE; }
  static ModuleFlow& modules(LauncherWindow& w) { return *w.find<ModuleFlow>(); }
  static ShadersFlow& shaders(LauncherWindow& w) { return *w.find<ShadersFlow>(); }
  static PlayFlow& play(LauncherWindow& w) { return *w.find<PlayFlow>(); }

  // Members are destroyed in reverse order: the server goes before the gate that its handler uses,
  // and the folder goes last.
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScriptedDialogs dialogs;
  fs::path data = dir / "data";
  fs::path game = dir / "game";
  fs::path exe = game / "mb_warband.exe";
  RequestGate gate;
  LoopbackServer srv;
  Timings saved_;
  double rate_ = 0;  // bytes per second the server sends; 0: as fast as it can
};

// A server that sends a quarter of a megabyte a second, so a download is caught half-way.
class SlowDevModuleWindowTest : public DevModuleWindowTest {
 protected:
  // SetUp() passes rate_ to the server, so it has to be set in the constructor, which runs
  // earlier.
  SlowDevModuleWindowTest() { rate_ = 256 * 1024; }
};

TEST_F(DevModuleWindowTest, StartupCheckReportsTheServedVersion) {
  struct Case {
    const char* marker;  // nullptr: no marker
    const char* status;
    const char* label;
  };
  serve(12);
  // Without a marker the installed version counts as 0, yet the label shows the served v12. With a
  // marker the label shows the installed version.
  for (const Case& c : {Case{nullptr, "Module update available (v0 -> v12) - press Play to update.", "Module v12"},
                        Case{R"({"module_version": 11, "sha256": ""})",
                             "Module update available (v11 -> v12) - press Play to update.", "Module v11"},
                        Case{R"({"module_version": 12, "sha256": ""})", "Module up to date (v12).", "Module v12"}}) {
    write_file(module() / "module.ini", "");
    fs::remove(module() / MODULE_VERSION_MARKER);
    if (c.marker) write_file(module() / MODULE_VERSION_MARKER, c.marker);
    auto w = open();
    modules(*w).check_module_version();
    ASSERT_TRUE(wait_until([&] { return !w->main_view().module_version()->text().isEmpty(); })) << c.status;
    EXPECT_EQ(w->state().status_text().toStdString(), c.status);
    EXPECT_EQ(w->main_view().module_version()->text().toStdString(), c.label);
    // The expected flag is derived from the status text: the first two cases say "available", the
    // third does not.
    EXPECT_EQ(modules(*w).outdated(), std::string(c.status).find("available") != std::string::npos);
  }
  // Not installed: nothing is said.
  fs::remove_all(module());
  auto w = open();
  const QString before = w->state().status_text();
  modules(*w).check_module_version();
  QApplication::processEvents();
  EXPECT_EQ(w->state().status_text(), before);
  EXPECT_TRUE(w->main_view().module_version()->text().isEmpty());
}

TEST_F(DevModuleWindowTest, ModuleLinkInstallsWithoutPlayingThenUninstalls) {
  serve(5);
  auto w = open();
  modules(*w).refresh_modlink();
  EXPECT_EQ(w->main_view().module_link()->text().toStdString(), "Install module");
  EXPECT_EQ(w->main_view().module_link()->fill(), GREEN);

  dialogs.yes_no_answers = {false};  // declined: nothing changes
  click(*w, w->main_view().module_link());
  // The buttons are disabled while an action runs, so btn_enabled() also serves as the sign that
  // background work has ended.
  EXPECT_TRUE(w->state().btn_enabled());
  EXPECT_FALSE(fs::exists(module()));

  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().module_link());
  EXPECT_EQ(dialogs.calls.back().title, "Install the module");
  EXPECT_EQ(dialogs.calls.back().message,
            "The Tarvesh Drovane module is not installed for this Warband copy yet.\n\nDownload it now from the dev "
            "server (~430 MB)? Play continues automatically when it finishes.");
  EXPECT_FALSE(w->state().btn_enabled());
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  EXPECT_EQ(w->state().status_text().toStdString(), "Module installed.");
  // Although the question says that Play continues, an install begun from the link does not start
  // the game.
  EXPECT_FALSE(modules(*w).play_after_install());
  EXPECT_EQ(read_file(module() / "troops.txt"), "troops v5\n");
  EXPECT_EQ(w->main_view().module_link()->text().toStdString(), "Uninstall module");
  EXPECT_EQ(w->main_view().module_link()->fill(), RED);
  save_screenshot(w.get(), "module_installed");

  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().module_link());
  EXPECT_EQ(dialogs.calls.back().title, "Uninstall the module");
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));  // removed in the background
  EXPECT_FALSE(fs::exists(module()));
  EXPECT_TRUE(fs::exists(game / "Modules" / "Native" / "module.ini"));
  EXPECT_EQ(w->state().status_text().toStdString(), "Module uninstalled.");
  EXPECT_EQ(w->main_view().module_link()->text().toStdString(), "Install module");
  EXPECT_EQ(w->main_view().module_link()->fill(), GREEN);
}

TEST_F(DevModuleWindowTest, FailedInstallAndUnwritableFolderAreExplained) {
  auto w = open();  // nothing served: every source and the mirror answer 404
  modules(*w).refresh_modlink();
  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().module_link());
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  EXPECT_EQ(w->state().status_text().toStdString(), "Module download failed.");
  ASSERT_EQ(dialogs.calls.back().kind, "error");
  EXPECT_EQ(dialogs.calls.back().title, "Download failed");
  EXPECT_EQ(dialogs.calls.back().message,
            "Could not install the module:\nHTTP Error 404\n\nCheck your connection and try Play again.");

  // A plain file in place of the folder makes writing fail under any account, even one that
  // ignores permission bits.
  fs::remove_all(game / "Modules");
  write_file(game / "Modules", "a file where the folder should be");
  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().module_link());
  // The folder is checked in the background.
  ASSERT_TRUE(wait_until([&] { return dialogs.calls.back().kind == "error"; }));
  EXPECT_TRUE(w->state().btn_enabled());
  EXPECT_EQ(dialogs.calls.back().title, "Administrator rights needed");
  EXPECT_EQ(dialogs.calls.back().message,
            "Warband is installed in a protected folder:\n" + (game / "Modules").string() +
                "\n\nWindows does not let the launcher write there. Right-click the launcher, choose Run as "
                "administrator, then press Play again.");
}

TEST_F(DevModuleWindowTest, ShadersLinkInstallsAndRemovesThePack) {
  devserver::write_zip(
      data / "pack.zip",
      {{"d3d9.dll", "dll"}, {"ReShade.ini", "ini"}, {"reshade-shaders/", ""}, {"reshade-shaders/a.fx", "fx"}});
  serve(5, {{"url", srv.url("/pack.zip")},
            {"sha256", sha256_file(data / "pack.zip")},
            {"size", fs::file_size(data / "pack.zip")}});
  auto w = open();
  shaders(*w).refresh_shaderslink();
  EXPECT_EQ(w->main_view().shaders_link()->text().toStdString(), "Install shaders (optional)");
  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().shaders_link());
  EXPECT_EQ(dialogs.calls.back().title, "Install shaders");
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  EXPECT_EQ(w->state().status_text().toStdString(), "Shaders installed. END = ReShade menu, / = shaders on/off.");
  EXPECT_EQ(w->main_view().shaders_link()->text().toStdString(), "Uninstall shaders");
  EXPECT_EQ(read_file(game / "reshade-shaders" / "a.fx"), "fx");

  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().shaders_link());
  EXPECT_EQ(dialogs.calls.back().title, "Uninstall shaders");
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));  // removed in the background
  // The count covers d3d9.dll, ReShade.ini and a.fx. The archive's entry for the folder itself is
  // not counted, though the folder is removed too.
  EXPECT_EQ(w->state().status_text().toStdString(), "Shaders uninstalled (3 files removed).");
  EXPECT_EQ(w->main_view().shaders_link()->text().toStdString(), "Install shaders (optional)");
  EXPECT_FALSE(fs::exists(game / "reshade-shaders"));

  // Rewrites the manifest without a pack, so the install fails on the manifest's content and not
  // on the network.
  serve(5);  // no pack listed any more
  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().shaders_link());
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  EXPECT_EQ(w->state().status_text().toStdString(), "Shaders install failed.");
  EXPECT_EQ(dialogs.calls.back().title, "Shaders failed");
  EXPECT_EQ(dialogs.calls.back().message, "shader pack not listed in the manifest");
}

TEST_F(DevModuleWindowTest, PlayOffersTheUpdateAndStartsTheGameAfterTheDownload) {
  install_fake_game(exe, "run_ms=300\n");
  timings().early_exit_checks = 2;  // the launch watchers finish while this window lives
  timings().early_exit_interval = Ms(10);
  write_file(module() / "module.ini", "");
  write_file(module() / MODULE_VERSION_MARKER, R"({"module_version": 4, "sha256": ""})");
  serve(5);
  auto w = open();

  dialogs.yes_no_answers = {false};  // declined: the game does not start
  click(*w, w->main_view().play_entry());
  // The update question needs the served version, which is fetched in the background, so it
  // appears some time after the click.
  ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
  EXPECT_EQ(dialogs.calls.back().title, "Update the module");
  EXPECT_EQ(dialogs.calls.back().message,
            "A newer Tarvesh Drovane module version is available.\n\nDownload it now (~430 MB)? Play continues "
            "automatically when it finishes.");
  EXPECT_TRUE(modules(*w).outdated());
  EXPECT_FALSE(play(*w).game_process());
  EXPECT_NE(read_file(app_environment().log_path()).find("play: module installed v4, served v5"), std::string::npos);

  dialogs.yes_no_answers = {true};  // accepted: no second question, the game starts after the download
  click(*w, w->main_view().play_entry());
  ASSERT_TRUE(wait_until([&] { return play(*w).game_process() != nullptr; }));
  EXPECT_EQ(dev_installed_version(exe), 5);
  EXPECT_FALSE(modules(*w).outdated());
  EXPECT_EQ(read_file(module() / "troops.txt"), "troops v5\n");
  // One question was declined and one accepted. A third would mean that Play asked again after the
  // download.
  EXPECT_EQ(std::count_if(dialogs.calls.begin(), dialogs.calls.end(), [](const auto& c) { return c.kind == "yes_no"; }),
            2);
  play(*w).game_process()->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));  // the watchers' end report arrived

  // Missing module: Play offers the first install.
  fs::remove_all(module());
  auto w2 = open();
  dialogs.yes_no_answers = {false};
  click(*w2, w2->main_view().play_entry());
  // No wait is needed here: a missing module shows on disk, so the question comes during the click
  // itself.
  EXPECT_EQ(dialogs.calls.back().title, "Install the module");
  // True even though the offer was declined, so the flag tells that Play asked, not that an
  // install is running.
  EXPECT_TRUE(modules(*w2).play_after_install());
}

TEST_F(DevModuleWindowTest, PlayChecksForAnUpdateWithoutHoldingUpTheWindow) {
  install_fake_game(exe, "run_ms=300\n");
  timings().early_exit_checks = 2;
  timings().early_exit_interval = Ms(10);
  timings().module_manifest_reuse = Ms(0);  // the start-up check's answer is not taken: Play asks
  write_file(module() / "module.ini", "");
  write_file(module() / MODULE_VERSION_MARKER, R"({"module_version": 5, "sha256": ""})");
  serve(5);
  auto w = open();
  const MainView& m = w->main_view();

  gate.hold_next(1);
  click(*w, m.play_entry());
  // The window keeps running its events while the manifest is on its way.
  ASSERT_TRUE(wait_until([&] { return gate.held() == 1; }));
  EXPECT_EQ(w->state().status_text().toStdString(), "Checking for a module update...");
  EXPECT_FALSE(w->state().btn_enabled());
  EXPECT_EQ(m.play_entry()->text().toStdString(), "Play");
  // The hover colour changes only if the window still handles mouse events while the request is
  // held.
  hover(*w, m.market_entry());
  EXPECT_EQ(m.market_entry()->fill(), HOVER_WHITE);
  click(*w, m.play_entry());  // ignored while the check runs
  EXPECT_TRUE(dialogs.calls.empty());

  gate.release();
  ASSERT_TRUE(wait_until([&] { return play(*w).game_process() != nullptr; }));
  EXPECT_NE(read_file(app_environment().log_path()).find("play: module installed v5, served v5"), std::string::npos);
  // Installed and served version are both 5, so the game starts without a question, and the second
  // click has left no trace either.
  EXPECT_TRUE(dialogs.calls.empty());
  play(*w).game_process()->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
}

TEST_F(DevModuleWindowTest, StartupCheckOlderThanAnInstallFromPlayChangesNothing) {
  // The game runs for three seconds, so it is still up during the half second in which the late
  // answer could overwrite the launch status.
  install_fake_game(exe, "run_ms=3000\n");
  timings().early_exit_checks = 2;
  timings().early_exit_interval = Ms(10);
  write_file(module() / "module.ini", "");
  write_file(module() / MODULE_VERSION_MARKER, R"({"module_version": 4, "sha256": ""})");
  serve(5);
  // Set before the window opens, so the start-up check is the one request held. The count is then
  // used up, and Play's own manifest request passes freely.
  gate.hold_next(1);
  auto w = open();
  // The check that starts 900 ms after the window opened waits on the server.
  ASSERT_TRUE(wait_until([&] { return gate.held() == 1; }));

  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().play_entry());
  ASSERT_TRUE(wait_until([&] { return play(*w).game_process() != nullptr; }));
  const std::string launched = w->state().status_text().toStdString();
  EXPECT_EQ(launched.rfind("Warband launched.", 0), 0u);

  // Its answer (v4 installed, v5 served) is older than the install: nothing changes.
  gate.release();
  ASSERT_TRUE(wait_until([&] { return gate.answered() == 1; }));
  // The gate counts the request before its response goes out, so the window gets half a second of
  // events in which to receive the old answer and drop it.
  pump_for(std::chrono::milliseconds(500));
  EXPECT_EQ(w->state().status_text().toStdString(), launched);
  EXPECT_FALSE(modules(*w).outdated());
  EXPECT_TRUE(w->main_view().module_version()->text().isEmpty());
  play(*w).game_process()->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
}

TEST_F(DevModuleWindowTest, ADownloadCanBeCancelledWhileItDownloads) {
  devserver::write_zip(data / "pack.zip", {{"d3d9.dll", "dll"}});
  serve(5, {{"url", srv.url("/pack.zip")},
            {"sha256", sha256_file(data / "pack.zip")},
            {"size", fs::file_size(data / "pack.zip")}});
  // Without a delay the Cancel link appears as soon as the download runs, while the server still
  // holds the request.
  timings().cancel_offer_delay = Ms(0);
  auto w = open();
  MainView& m = w->main_view();
  modules(*w).refresh_modlink();
  shaders(*w).refresh_shaderslink();
  EXPECT_FALSE(m.cancel_link()->isVisible());

  struct Case {
    const char* name;
    CanvasText* link;
    const char* held;  // the request that waits on the server
    std::string downloading;
    std::string after;  // the link's text once the download was cancelled
    QColor colour;
  };
  for (const Case& c :
       {Case{"module", m.module_link(), "TarveshDrovane.zip", "Downloading the module...", "Install module", GREEN},
        Case{"shaders", m.shaders_link(), "pack.zip", "Downloading shaders...", "Install shaders (optional)", BLUE}}) {
    SCOPED_TRACE(c.name);
    // Starts the count of dialogs afresh, so that a size of 1 below means just this case's
    // question.
    dialogs.calls.clear();
    // Holds the archive and not the manifest, so the flow has already read the manifest and stands
    // in its download step.
    gate.hold_next(1, c.held);
    dialogs.yes_no_answers = {true};
    click(*w, c.link);
    ASSERT_TRUE(wait_until([&] { return gate.held() == 1; }));
    EXPECT_EQ(w->state().status_text().toStdString(), c.downloading);
    ASSERT_TRUE(wait_until([&] { return m.cancel_link()->isVisible(); }));
    EXPECT_EQ(m.cancel_link()->text(), "Cancel");
    EXPECT_EQ(c.link->fill(), PLAY_DISABLED);
    EXPECT_FALSE(w->state().btn_enabled());
    if (c.link == m.module_link()) save_screenshot(w.get(), "module_download_cancel");

    click(*w, m.cancel_link());
    // The window must become usable again while the server is still holding the request, which is
    // released only further down.
    ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
    EXPECT_EQ(w->state().status_text().toStdString(), "Download cancelled.");
    EXPECT_FALSE(m.cancel_link()->isVisible());
    EXPECT_EQ(c.link->text().toStdString(), c.after);
    EXPECT_EQ(c.link->fill(), c.colour);
    EXPECT_EQ(m.play_entry()->text().toStdString(), "Play");
    EXPECT_EQ(m.play_entry()->fill(), GOLD);
    ASSERT_EQ(dialogs.calls.size(), 1u) << "only the question, no failure box";
    gate.release();
    // Both conditions matter before the next case: the old request must have left the gate, or
    // hold_next() would trap it again, and the cancelled job must have ended.
    ASSERT_TRUE(wait_until([&] { return gate.answered() == 1 && w->activities().idle(); }))
        << w->state().status_text().toStdString();
  }
  EXPECT_FALSE(fs::exists(module()));
  EXPECT_FALSE(fs::exists(game / "d3d9.dll"));

  // The next download runs to its end.
  dialogs.yes_no_answers = {true};
  click(*w, m.module_link());
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  EXPECT_EQ(w->state().status_text().toStdString(), "Module installed.");
  EXPECT_EQ(read_file(module() / "troops.txt"), "troops v5\n");
}

TEST(StatusTextTest, ProgressTextsAreCutTo120Characters) {
  EXPECT_EQ(cut_status_text(std::string(150, 'a')), std::string(120, 'a'));
  EXPECT_EQ(cut_status_text("short"), "short");
  const std::string wide = std::string(119, 'a') + "\xc3\xa4\xc3\xa4";  // 121 characters, 123 bytes
  // The cut counts characters, not bytes: 119 letters and one two-byte character make 120
  // characters in 121 bytes, and no character is split.
  EXPECT_EQ(cut_status_text(wide), std::string(119, 'a') + "\xc3\xa4");
}

// Closing the window while the module downloads asks first, then stops the download and
// ends once it has: the old module stays whole and the partial archive stays for the next
// install to resume.
TEST_F(SlowDevModuleWindowTest, ClosingDuringAnInstallKeepsTheOldModuleAndAResumablePart) {
  write_file(module() / "module.ini", "module_name = Tarvesh Drovane\n");
  write_file(module() / "troops.txt", "troops v4\n");
  write_file(module() / MODULE_VERSION_MARKER, R"({"module_version": 4, "sha256": ""})");
  auto files = module_files(5);
  // At 262144 bytes a second this file alone would take over 11 seconds uncompressed, which leaves
  // time to close the window in the middle.
  files.push_back({"big.bin", pattern_bytes(3000000)});
  devserver::write_module_source(data / "s1", files, 5, "TarveshDrovane.zip");
  const fs::path part = game / "Modules" / (std::string("TarveshDrovane.zip") + PART_DL);
  auto w = open();
  bool closed = false;
  QObject::connect(w.get(), &LauncherWindow::closed, [&] { closed = true; });

  dialogs.yes_no_answers = {true};  // the update Play offers
  click(*w, w->main_view().play_entry());
  ASSERT_TRUE(wait_until([&] {
    std::error_code ec;
    // On a missing file file_size() returns the largest possible value, which is above 0, so the
    // error code has to be checked as well.
    return fs::file_size(part, ec) > 0 && !ec;
  }));
  ASSERT_TRUE(wait_until([&] { return w->main_view().cancel_link()->isVisible(); }));

  // "No" keeps the window and the download.
  dialogs.yes_no_answers = {false};
  w->close();
  ASSERT_FALSE(dialogs.calls.empty());
  EXPECT_EQ(dialogs.calls.back().title, "Tarvesh Drovane");
  EXPECT_EQ(dialogs.calls.back().message, "A download is running. Stop it and quit?");
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->activities().running(ActivityKind::ModuleInstall));

  dialogs.yes_no_answers = {true};
  // One more call is expected, the question asked by close(). A failure box for the stopped
  // download would raise the count further.
  const std::size_t asked = dialogs.calls.size() + 1;
  w->close();
  // The window disappears at once, but closed is signalled only after the install's threads have
  // ended.
  EXPECT_FALSE(w->isVisible());
  ASSERT_TRUE(wait_until([&] { return closed; }));
  EXPECT_TRUE(w->activities().idle()) << "every thread of the install has ended";
  EXPECT_EQ(dialogs.calls.size(), asked) << "no failure box on the way out";
  std::error_code ec;
  const auto kept = fs::file_size(part, ec);
  EXPECT_FALSE(ec);
  EXPECT_GT(kept, 0u);
  // Smaller than the served archive, so the download really was cut short and the file is a part
  // that can be resumed.
  EXPECT_LT(kept, fs::file_size(data / "s1" / "TarveshDrovane.zip"));
  EXPECT_EQ(read_file(module() / "troops.txt"), "troops v4\n");
  EXPECT_FALSE(fs::exists(module() / "big.bin"));
}

}  // namespace
}  // namespace tarvsd::test
