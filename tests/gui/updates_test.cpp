// The launcher's own updates and the Native patch in the window, against the stand-in
// backend on a loopback port: the update banner, the self-update with a real file swap,
// the progress bar, the busy flag, and the download view's install and revert.
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/app_environment.h"
#include "core/names.h"
#include "core/settings.h"
#include "core/single_instance.h"
#include "core/timings.h"
#include "data_server.h"
#include "flows/patch_flow.h"
#include "flows/update_flow.h"
#include "gui/gui_support.h"
#include "net/deployment.h"
#include "net/download.h"
#include "patch/self_update.h"
#include "sample_module.h"
#include "support/file_server.h"
#include "support/loopback_server.h"
#include "support/stand_in_build.h"
#include "support/temp_dir.h"
#include "window/launcher_window.h"
#include "window/views/download_view.h"
#include "window/views/main_view.h"
#include "window/views/progress_bar_panel.h"

namespace tarvsd::test {

// Every page or folder the launcher hands to the desktop, instead of a browser or a file manager.
class DesktopRecorder : public QObject {
  Q_OBJECT

 public:
  // QDesktopServices calls the receiver through the slot's name, so `open` has to stay a slot that
  // takes a QUrl; renaming it means changing the string here too.
  DesktopRecorder() {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  // URL handlers belong to the whole process, not to a window, so the registration ends with the
  // recorder and the next test's recorder registers itself afresh.
  ~DesktopRecorder() override {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  // The URLs in the order they were opened, in QUrl::toString() form; an expected folder has to go
  // through the same conversion before it is compared.
  std::vector<std::string> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

namespace {
namespace fs = std::filesystem;

// The tests put this text into an UpdateCheck by hand and then look for the same text on the
// banner.
constexpr const char* PATCH_OFFER = "\u25B2 A newer patch is available.";

// Holds the server's answers to paths containing a text until released.
class RequestGate {
 public:
  // Call this before the request is made: a request that has already gone through pass() is not
  // caught afterwards. A later call replaces the text to look for and shuts the gate again.
  void hold(std::string path_part) {
    std::lock_guard lock(mutex_);
    part_ = std::move(path_part);
    open_ = false;
  }
  // Wakes the waiting server threads and leaves the gate open until the next hold(). Calling it
  // with nothing held does no harm, which TearDown relies on.
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // The number of requests blocked in pass() at this moment. Tests poll it until it is above zero,
  // which proves that the download has reached the server and that the task is really in progress.
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  // Runs on the server's threads while the test runs on its own. Waiting on the condition variable
  // gives up the mutex, so release() and waiting() can still take it while a request is held.
  void pass(const httplib::Request& request) {
    std::unique_lock lock(mutex_);
    if (open_ || request.path.find(part_) == std::string::npos) return;
    ++waiting_;
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string part_;
  // Starts open so that requests pass before the first hold(). The flag decides this, not the
  // text: an empty `part_` is found in every path.
  bool open_ = true;
  int waiting_ = 0;
};

// What the bar showed at one moment.
struct BarState {
  bool visible;
  // Width of the filled part as the panel reports it; the tests expect 0 for an empty bar and 696
  // for a full one.
  int fill;
  std::string label;
};

// Every file and folder under `root`, with the files' bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Folders get a trailing slash and an empty value, so a folder left behind or lost makes two
  // snapshots differ even when it holds no file. For example "Modules/Native/" maps to "" and
  // "Modules/Native/module.ini" maps to that file's bytes.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : read_file(e.path());
  }
  return out;
}

// Gives each test a folder of served files, a small game folder and a launcher path inside one
// temporary directory. A test first prepares the offer and the run mode, then calls open() and
// drives the window by clicks, while `dialogs`, `desktop`, `end_codes` and `bar_states` collect
// what the window did.
class UpdatesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // timings() hands out shared state, so the copy is taken before the first change. Tests may
    // shorten further values themselves, and TearDown puts them back as well.
    saved_ = timings();
    timings().download_retry_pause = Ms(1);
    // Short, yet long enough to see the finished bar before it goes; the failure test waits three
    // times this value, 150 ms, to show that its bar stays.
    timings().auto_update_bar_hide = Ms(50);
    fs::create_directories(data);
    fs::create_directories(dir / "bin");  // a development run keeps its settings and log there
    // The server runs this before it routes a request. Returning Unhandled lets normal routing go
    // on, so the gate delays an answer without changing it.
    srv.server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      gate.pass(request);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    devserver::serve_folder(srv.server(), data);
    // An idle connection is dropped at once instead of keeping a server thread waiting for a
    // further request on it.
    srv.server().set_keep_alive_timeout(0);
    srv.start();
    Deployment d = Deployment::build_defaults();
    // Both manifests come from the loopback server. A launcher offer exists once a test calls
    // offer_launcher(), while patch release 1 is written for each test below.
    d.DEV_LAUNCHER_MANIFEST_URLS = {srv.url("/media/launcher-dev/manifest.json")};
    d.PATCH_MANIFEST_URL = srv.url("/media/launcher/manifest.json");
    d.WEBSITE_URL = "https://tarvesh.example/";
    set_deployment(d);
    devserver::write_patch_release(data / "media/launcher", srv.url("/media/launcher"), 1);
    // Each file has its own content, so comparing snapshots after a revert notices a file that was
    // not put back, or was put back with other bytes.
    write_file(game / "mb_warband.exe", "MZ game");
    write_file(game / "Modules/Native/module.ini", "module_name = Native\r\n");
    write_file(game / "Modules/Native/Data/item_kinds.txt", "items of the game\n");
    write_file(game / "Modules/Native/Textures/tarvsd_ui.dds", "the game's own texture\n");
    // The default for tests that don't choose a mode; a test of the packaged launcher calls
    // use_mode() again before open().
    use_mode(RunMode::Development);
  }
  // A failed ASSERT can leave a test with a request still held. Opening the gate first lets that
  // server thread leave pass() before the server and the gate are destroyed.
  void TearDown() override {
    gate.release();
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }
  // The launcher as its packaged executable `launcher` (a script here) or as a development
  // run; its settings name the game.
  void use_mode(RunMode mode) {
    // The environment is set before the settings are written, because it decides where they are
    // kept. The game's path is therefore written again at each change of mode.
    AppEnvironment env =
        mode == RunMode::Packaged ? AppEnvironment::packaged(dir / "unpack") : AppEnvironment::development(dir / "bin");
    env.executable = launcher;
    set_app_environment(env);
    update_config([&](Json& s) { s["warband_path"] = (game / "mb_warband.exe").string(); });
  }
  // A launcher release on the stand-in backend: `exe` (when given) is its executable.
  void offer_launcher(long long version, const fs::path& exe = {}) {
    // May be called again while the server runs: the next check finds the new version, as when the
    // first test goes from 35 to LAUNCHER_VERSION.
    devserver::write_launcher_manifests({data / "media/launcher-dev"}, {srv.url("/media/launcher-dev")}, version, exe,
                                        srv.url("/download.txt"));
  }
  // The connections are made after the window has opened, so the lists hold what happens from then
  // on. They use the window as context and end with it, while the lists belong to the fixture and
  // outlive it. A test that opens two windows, or runs several tasks, keeps adding to the same
  // lists unless it clears them.
  std::unique_ptr<LauncherWindow> open() {
    auto w = open_launcher(dialogs);
    QObject::connect(w.get(), &LauncherWindow::end_process_requested, w.get(),
                     [this](int code) { end_codes.push_back(code); });
    QObject::connect(bar(*w), &ProgressBarPanel::changed, w.get(), [this, b = bar(*w)] {
      // Copies the values at the moment of the signal; reading the panel later would show its last
      // state and not the way it got there.
      bar_states.push_back({b->visible(), b->fill_width(), b->label().toStdString()});
    });
    return w;
  }
  static UpdateFlow& updates(LauncherWindow& w) { return *w.find<UpdateFlow>(); }
  static PatchFlow& patches(LauncherWindow& w) { return *w.find<PatchFlow>(); }
  static DownloadView& download_view(LauncherWindow& w) { return *w.find<DownloadView>(); }
  static ProgressBarPanel* bar(LauncherWindow& w) { return w.find<ProgressBarPanel>(); }
  static std::string banner(LauncherWindow& w) { return w.main_view().update_banner()->text().toStdString(); }
  static std::string dl_status(LauncherWindow& w) { return download_view(w).status_line()->text().toStdString(); }
  // Asks for the path at each call, so after use_mode() it reads the log of the mode now in force.
  std::string log() { return read_file(app_environment().log_path()); }
  // Answered question and message boxes with this title.
  int calls_titled(const std::string& title) {
    int n = 0;
    for (const auto& c : dialogs.calls) n += c.title == title;
    return n;
  }

  // Declared first because the members below build their paths from it, and so destroyed last,
  // when the server and the settings no longer use the folder.
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScopedEnvVar appdata{"APPDATA", (dir / "appdata").string()};
  ScriptedDialogs dialogs;
  DesktopRecorder desktop;
  fs::path data = dir / "data";
  fs::path game = dir / "game";
  fs::path launcher = dir / "td" / "L.exe";
  // Stands before `srv` so that it is destroyed after it: the server's handler calls into the
  // gate.
  RequestGate gate;
  LoopbackServer srv;
  // One entry for each request to end the process. An empty list means that no new build took
  // over.
  std::vector<int> end_codes;
  std::vector<BarState> bar_states;
  Timings saved_;
};

TEST_F(UpdatesWindowTest, BannerOffersANewerLauncherByRunMode) {
  // Something to download, or the offer would not name an executable.
  write_file(dir / "served" / "L.exe", "#!/bin/sh\n");
  offer_launcher(35, dir / "served" / "L.exe");
  {
    auto w = open();  // development run: the check 600 ms after opening offers the page
    ASSERT_TRUE(wait_until([&] { return !banner(*w).empty(); }));
    EXPECT_EQ(banner(*w), "\u25B2 A newer launcher (v35) is available. Click here to download it.");
    EXPECT_EQ(w->main_view().update_banner()->fill(), QColor("#7fd18a"));
    save_screenshot(w.get(), "update_banner");
    click(*w, w->main_view().update_banner());
    // A development run opens the page straight away, without a question and without touching a
    // file.
    EXPECT_EQ(desktop.opened, std::vector<std::string>{srv.url("/download.txt")});
    EXPECT_TRUE(dialogs.calls.empty());

    // The manifest unreachable: the offer stays; the same version as this build: cleared.
    set_deployment([&] {
      Deployment d = deployment();
      d.DEV_LAUNCHER_MANIFEST_URLS = {"http://127.0.0.1:1/manifest.json"};
      return d;
    }());
    updates(*w).check_updates();
    // The banner is expected to stay as it is, so it gives no sign that the check is over. The
    // address in the log serves as that sign, and processing events then lets a result that is
    // already queued reach the window before the banner is read.
    ASSERT_TRUE(wait_until([&] { return log().find("127.0.0.1:1") != std::string::npos; })) << log();
    QApplication::processEvents();
    EXPECT_EQ(banner(*w), "\u25B2 A newer launcher (v35) is available. Click here to download it.");
    set_deployment([&] {
      Deployment d = deployment();
      d.DEV_LAUNCHER_MANIFEST_URLS = {srv.url("/media/launcher-dev/manifest.json")};
      return d;
    }());
    // The manifest now names this build's own version, so there is nothing newer to offer and the
    // check has to clear the text.
    offer_launcher(LAUNCHER_VERSION);
    updates(*w).check_updates();
    ASSERT_TRUE(wait_until([&] { return banner(*w).empty(); }));
    // With the offer gone the banner must not react: the count stays at the one page opened
    // earlier.
    click(*w, w->main_view().update_banner());
    EXPECT_EQ(desktop.opened.size(), 1u);
    EXPECT_TRUE(dialogs.calls.empty());
  }

  // The packaged launcher updates itself, after asking; "no" changes nothing.
  offer_launcher(35, dir / "served" / "L.exe");
  write_file(launcher, "#!/bin/sh\n# build 34\n");
  use_mode(RunMode::Packaged);
  auto w = open();
  ASSERT_TRUE(wait_until([&] { return !banner(*w).empty(); }));
  EXPECT_EQ(banner(*w), "\u25B2 A newer launcher (v35) is available. Click here to update automatically.");
  // Two lines: the offer grows upwards and stays clear of the module link below it.
  ASSERT_TRUE(wait_until([&] { return !w->main_view().module_link()->text().isEmpty(); }));
  // A one-line banner has its top at 458, as the patch offer test checks, so a smaller value means
  // that the second line was added above and not below.
  EXPECT_LT(w->main_view().update_banner()->sceneBoundingRect().top(), 458);
  EXPECT_LE(w->main_view().update_banner()->sceneBoundingRect().bottom(),
            w->main_view().module_link()->sceneBoundingRect().top());
  save_screenshot(w.get(), "update_banner_packaged");
  dialogs.yes_no_answers = {false};
  click(*w, w->main_view().update_banner());
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "Update Launcher");
  EXPECT_EQ(dialogs.calls[0].message,
            "Download and install the new launcher now?\n\nIt will restart itself automatically when finished.");
  EXPECT_FALSE(w->state().busy());
  EXPECT_FALSE(bar(*w)->visible());
  // Still the one page from the development run above: the packaged launcher's click asks its
  // question and does not go to the desktop.
  EXPECT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(read_file(launcher), "#!/bin/sh\n# build 34\n");
}

TEST_F(UpdatesWindowTest, SelfUpdateSwapsTheExecutableWithTheBarMovingAndHandsOver) {
  use_mode(RunMode::Packaged);
  // The new build, large enough for several progress reports, leaves a mark where it starts
  // and says its window is up.
  const std::string build =
      stand_in_build(instance_names(user_config_dir()), true, "exit 0",
                     "pwd > \"" + (dir / "started").string() + "\"\n# " + std::string(400000, 'x') + "\n");
  // The 400000 letters stand behind a "#", so the shell skips them when the build runs; they just
  // make the file long enough to arrive in several pieces.
  write_file(dir / "served" / "L.exe", build);
  offer_launcher(35, dir / "served" / "L.exe");
  const std::string old_build = "#!/bin/sh\n# build 34\n";
  write_file(launcher, old_build);
  fs::permissions(launcher, fs::perms::owner_all);
  // The swap has to cope with a file already under this name. Further down the same path must hold
  // the build that was just replaced, not this text.
  write_file(dir / "td" / "L.old.exe", "left by an earlier update");
  auto w = open();
  ASSERT_TRUE(wait_until([&] { return !banner(*w).empty(); }));

  bool shot = false;
  QObject::connect(bar(*w), &ProgressBarPanel::changed, w.get(), [&] {
    const int fill = bar(*w)->fill_width();
    // Takes one picture, at a fill between 100 and 600, and later requires that there was one. A
    // bar that jumped from empty to full would fail there.
    if (!shot && fill > 100 && fill < 600) {
      shot = true;
      save_screenshot(w.get(), "selfupdate_progress");
    }
  });
  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().update_banner());
  // Checked without waiting: the scripted answer is given inside the click, and the task must
  // count as running before the event loop gets another turn, or a second click could start
  // another.
  EXPECT_TRUE(w->state().busy());
  ASSERT_TRUE(wait_until([&] { return !end_codes.empty(); })) << log();
  EXPECT_EQ(end_codes, std::vector<int>{0});
  EXPECT_FALSE(w->isVisible());

  // The bar stood over the main view and moved forward from empty to full.
  ASSERT_GE(bar_states.size(), 4u);
  EXPECT_EQ(&w->current_view(), &w->main_view());
  EXPECT_EQ(bar_states.front().label, "Updating launcher...");
  EXPECT_EQ(bar_states.front().fill, 0);
  EXPECT_EQ(bar_states.back().label, "Starting the new launcher...");
  EXPECT_EQ(bar_states.back().fill, 696);
  // The loop starts at 1 because each state is compared with the one before it. Equal fills are
  // allowed, since the label may change alone. Fills of 0, 174, 348 and 696, with the download
  // label on the middle two, would give a count of 2, the least accepted below.
  int partial = 0;
  for (std::size_t i = 1; i < bar_states.size(); ++i) {
    EXPECT_TRUE(bar_states[i].visible);
    EXPECT_GE(bar_states[i].fill, bar_states[i - 1].fill);
    partial += bar_states[i].fill > 0 && bar_states[i].fill < 696 && bar_states[i].label.find("Downloading... ") == 0;
  }
  EXPECT_GE(partial, 2);
  EXPECT_TRUE(shot);

  // The served build is in place, the old one beside it, and the new one ran from its folder.
  EXPECT_EQ(read_file(launcher), build);
  EXPECT_EQ(read_file(dir / "td" / "L.old.exe"), old_build);
  EXPECT_FALSE(fs::exists(dir / "td" / "L.new.exe"));
  // The new build is a process of its own and writes its mark when it gets that far, so the file
  // is polled and not read once.
  ASSERT_TRUE(wait_until([&] { return !read_file(dir / "started").empty(); }));
  // The script's `pwd` adds the newline. The result shows that the new build was started in the
  // launcher's folder, not in the working directory of the test.
  EXPECT_EQ(read_file(dir / "started"), (dir / "td").string() + "\n");
  EXPECT_TRUE(dialogs.calls.size() == 1u && dialogs.calls[0].title == "Update Launcher");

  // Its start removes what the swap left.
  cleanup_old_launcher();
  EXPECT_FALSE(fs::exists(dir / "td" / "L.old.exe"));
  EXPECT_EQ(read_file(launcher), build);
}

// The old build keeps running while the new one comes up; one that ends first is replaced by
// the old build again, which says so and stays.
TEST_F(UpdatesWindowTest, ANewLauncherThatEndsAtOnceIsRolledBack) {
  use_mode(RunMode::Packaged);
  // This build exits with 1 and does not report a window, so the launcher waiting for it sees the
  // process end first.
  const std::string build = stand_in_build(instance_names(user_config_dir()), false, "exit 1");
  write_file(dir / "served" / "L.exe", build);
  offer_launcher(35, dir / "served" / "L.exe");
  const std::string old_build = "#!/bin/sh\n# build 34\n";
  write_file(launcher, old_build);
  fs::permissions(launcher, fs::perms::owner_all);
  auto w = open();
  ASSERT_TRUE(wait_until([&] { return !banner(*w).empty(); }));

  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().update_banner());
  ASSERT_TRUE(wait_until([&] { return !w->state().busy(); })) << log();
  // The first call is the question before the update, the second the error. The message is
  // compared from its start, as further text may follow the page's address.
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[1].kind, "error");
  EXPECT_EQ(dialogs.calls[1].message.find("The update could not start; the previous launcher was restored.\n\n"
                                          "You can still grab it from " +
                                          srv.url("/download.txt")),
            0u)
      << dialogs.calls[1].message;
  EXPECT_EQ(read_file(launcher), old_build);
  // The previous build was moved back under its own name and not copied, so nothing may be left
  // beside it.
  EXPECT_FALSE(fs::exists(dir / "td" / "L.old.exe"));
  EXPECT_TRUE(end_codes.empty());
  EXPECT_TRUE(w->isVisible());
  EXPECT_NE(log().find("SELF-UPDATE: new exe ended before its window was up"), std::string::npos) << log();
}

// While the new build downloads, Play waits and says why; Cancel stands under the bar; a
// close asks, stops the download and leaves the running launcher as it was.
TEST_F(UpdatesWindowTest, DuringASelfUpdatePlayIsRefusedAndACloseStopsTheDownload) {
  // Offers Cancel at once, so the test need not hold the download for the usual delay. SetUp has
  // already saved the timings, so TearDown undoes this too.
  timings().cancel_offer_delay = Ms(0);
  write_file(dir / "served" / "L.exe", "#!/bin/sh\n# build 35\n" + std::string(400000, 'x') + "\n");
  offer_launcher(35, dir / "served" / "L.exe");
  const std::string old_build = "#!/bin/sh\n# build 34\n";
  write_file(launcher, old_build);
  use_mode(RunMode::Packaged);
  auto w = open();
  bool closed = false;
  QObject::connect(w.get(), &LauncherWindow::closed, [&] { closed = true; });
  // Also waits until Play is enabled. Otherwise the refusal below could come from a Play that was
  // not ready yet instead of from the running update.
  ASSERT_TRUE(wait_until([&] { return !banner(*w).empty() && w->state().btn_enabled(); }));

  // Shut after the offer has arrived and before the click, so the manifest got through and the
  // download of the executable is what stops.
  gate.hold("L.exe");
  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().update_banner());
  ASSERT_TRUE(wait_until([&] { return gate.waiting() > 0; }));
  ASSERT_TRUE(w->activities().running(ActivityKind::SelfUpdate));

  // Counted after the update's own question, so an equal number later means that Play brought up
  // no box.
  const std::size_t asked = dialogs.calls.size();
  click(*w, w->main_view().play_entry());
  EXPECT_EQ(w->state().status_text().toStdString(), "Wait until the launcher update has finished.");
  EXPECT_FALSE(w->activities().running(ActivityKind::Play));
  EXPECT_EQ(dialogs.calls.size(), asked) << "Play asked nothing and started nothing";

  ASSERT_TRUE(wait_until([&] { return bar(*w)->cancel_link()->isVisible(); }));
  save_screenshot(w.get(), "selfupdate_cancel");
  // The answer has to be ready beforehand because close() asks its question before it returns; the
  // count is therefore checked straight after it.
  dialogs.yes_no_answers = {true};
  w->close();
  ASSERT_EQ(dialogs.calls.size(), asked + 1);
  EXPECT_EQ(dialogs.calls.back().message, "A download is running. Stop it and quit?");
  // The gate is still shut here, so the window has to stop the download and close without the
  // server ever answering.
  ASSERT_TRUE(wait_until([&] { return closed; }));
  EXPECT_TRUE(w->activities().idle());
  // The stop was asked for, so it must not be reported like a download that failed.
  EXPECT_EQ(dialogs.calls.size(), asked + 1) << "no failure box on the way out";
  EXPECT_TRUE(end_codes.empty()) << "no new build took over";
  EXPECT_EQ(read_file(launcher), old_build);
  EXPECT_FALSE(fs::exists(dir / "td" / "L.new.exe"));
  EXPECT_FALSE(fs::exists(dir / "td" / "L.old.exe"));
}

TEST_F(UpdatesWindowTest, SelfUpdateWithAWrongDigestRenamesNothingAndSaysWhy) {
  const std::string build = "#!/bin/sh\n# build 35\n";
  write_file(dir / "served" / "L.exe", build);
  offer_launcher(35, dir / "served" / "L.exe");
  // The manifest promises other bytes than the server sends.
  Json manifest = Json::parse(read_file(data / "media/launcher-dev/manifest.json"));
  // The digest is taken from the build with extra text at its end, while the server still sends
  // the plain build. The download itself succeeds and the comparison fails.
  manifest["launcher"]["exe_sha256"] = sha256_hex(build + "tampered");
  write_file(data / "media/launcher-dev/manifest.json", manifest.dump());
  write_file(launcher, "#!/bin/sh\n# build 34\n");
  use_mode(RunMode::Packaged);
  auto w = open();
  ASSERT_TRUE(wait_until([&] { return !banner(*w).empty(); }));

  dialogs.yes_no_answers = {true};
  click(*w, w->main_view().update_banner());
  ASSERT_TRUE(wait_until([&] { return !w->state().busy(); }));
  ASSERT_EQ(dialogs.calls.size(), 2u);
  const auto& error = dialogs.calls[1];
  EXPECT_EQ(error.kind, "error");
  EXPECT_EQ(error.title, "Download Files");
  // Ends inside the bracket on purpose: the details that follow are left open, and the same
  // beginning is looked for in the error box and on the bar.
  const std::string failure = "Launcher update failed: Download failed: no source served a file that matches its digest (ALTERED IN TRANSIT";
  EXPECT_EQ(error.message.find(failure), 0u) << error.message;
  const std::string page = "\n\nYou can still grab it from " + srv.url("/download.txt");
  EXPECT_NE(error.message.find(page + "\n\nA diagnostic log was saved to:\n" + app_environment().log_path().string() +
                               "\n\nPlease send that file to us (Discord) so we can see exactly what went wrong."),
            std::string::npos)
      << error.message;
  // The error stays on the bar; the log's folder is shown.
  EXPECT_TRUE(bar(*w)->visible());
  EXPECT_EQ(bar(*w)->label().toStdString().find(failure), 0u);
  EXPECT_EQ(desktop.opened,
            std::vector<std::string>{
                QUrl::fromLocalFile(QString::fromStdString(app_environment().log_path().parent_path().string()))
                    .toString()
                    .toStdString()});
  EXPECT_NE(log().find("SELF-UPDATE FAIL:\n"), std::string::npos);
  EXPECT_NE(log().find("RESULT: FAILED \u2014 Launcher update failed: "), std::string::npos);

  // The digest is checked before any renaming, so the running launcher keeps its bytes and neither
  // an old nor a new file stands beside it.
  EXPECT_EQ(read_file(launcher), "#!/bin/sh\n# build 34\n");
  EXPECT_FALSE(fs::exists(dir / "td" / "L.old.exe"));
  EXPECT_FALSE(fs::exists(dir / "td" / "L.new.exe"));
  EXPECT_TRUE(end_codes.empty());
  EXPECT_TRUE(w->isVisible());
}

TEST_F(UpdatesWindowTest, PatchInstallThenRevertFromTheDownloadViewLeavesTheGameAsItWas) {
  // Taken before the window opens, so whatever the launcher does to the game folder from its start
  // on counts in the comparison after the revert.
  const auto before = snapshot(game);
  auto w = open();
  ASSERT_TRUE(w->open_view(download_view(*w)));
  // The view opens with this text and checks the files afterwards; the result is waited for below.
  EXPECT_EQ(dl_status(*w), "Checking your files...");
  EXPECT_FALSE(download_view(*w).revert_link()->isVisible());
  EXPECT_FALSE(w->main_view().play_entry()->isVisible());
  EXPECT_FALSE(w->status_line()->isVisible());
  ASSERT_TRUE(wait_until([&] { return dl_status(*w) == "No patch installed - your Native module is untouched."; }));

  // The Native patch, then the ReShade pack over it.
  struct Step {
    CanvasPicture* card;
    const char* what;
    const char* status;
  };
  for (const Step& step : {Step{download_view(*w).base_card(), "the Native patch", "Patch v1 installed - up to date."},
                           Step{download_view(*w).reshade_card(), "the Native patch + ReShade visual pack",
                                "Patch v1 installed + ReShade - up to date."}}) {
    // Cleared for each step, so index 0 is this install's question, index 1 its closing box, and
    // the first bar state belongs to this task.
    dialogs.calls.clear();
    bar_states.clear();
    dialogs.yes_no_answers = {true};
    click(*w, step.card);
    ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
    EXPECT_EQ(dialogs.calls[0].title, "Install");
    EXPECT_EQ(dialogs.calls[0].message, std::string("This will download and install ") + step.what + " into:\n\n" +
                                            game.string() +
                                            "\n\nEvery original file is backed up first, and you can revert to "
                                            "Native at any time from this screen. Continue?");
    ASSERT_TRUE(wait_until([&] { return dialogs.calls.size() == 2; }));
    EXPECT_EQ(dialogs.calls[1].kind, "info");
    EXPECT_EQ(dialogs.calls[1].title, "Download Files");
    EXPECT_EQ(dialogs.calls[1].message,
              "Patch installed! Press Play and enjoy.\n\nJoining any other Native server still works normally.");
    EXPECT_FALSE(w->state().busy());
    EXPECT_EQ(bar_states.front().label, "Starting...");
    EXPECT_EQ(bar_states.back().label, "Done");
    EXPECT_EQ(bar_states.back().fill, 696);
    // The status is worked out again after the closing box, so it is polled, unlike the bar's last
    // state.
    ASSERT_TRUE(wait_until([&] { return dl_status(*w) == step.status; })) << dl_status(*w);
    EXPECT_TRUE(download_view(*w).revert_link()->isVisible());
  }
  EXPECT_EQ(read_file(game / "Modules/Native/tarvsd_patch.txt"), "Tarvesh Drovane Native patch v1\n");
  EXPECT_TRUE(fs::exists(game / "ReShade_TarvsDrovane.ini"));
  save_screenshot(w.get(), "download_view_patched");

  dialogs.calls.clear();
  dialogs.yes_no_answers = {true};
  click(*w, download_view(*w).revert_link());
  ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
  EXPECT_EQ(dialogs.calls[0].title, "Revert to Native");
  ASSERT_TRUE(wait_until([&] { return dialogs.calls.size() == 2; }));
  EXPECT_EQ(dialogs.calls[1].message, "Your Native module is back to its original state.");
  // Compares names, folders and bytes. A leftover backup, record or empty folder would fail here
  // just like a changed file.
  EXPECT_EQ(snapshot(game), before);
  ASSERT_TRUE(wait_until([&] { return dl_status(*w) == "No patch installed - your Native module is untouched."; }));
  EXPECT_FALSE(download_view(*w).revert_link()->isVisible());

  // Without a record the revert only says so.
  dialogs.calls.clear();
  // With no patch installed the link is hidden and could not be clicked, so the test shows it by
  // hand to reach the flow behind it.
  download_view(*w).set_revert_shown(true);
  click(*w, download_view(*w).revert_link());
  ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
  EXPECT_EQ(dialogs.calls[0].title, "Nothing to revert");

  // Back to the main view, which a fresh visit leaves again with the bar hidden.
  click(*w, download_view(*w).back_link());
  EXPECT_EQ(&w->current_view(), &w->main_view());
  EXPECT_TRUE(w->status_line()->isVisible());
  EXPECT_FALSE(download_view(*w).title()->isVisible());
  EXPECT_FALSE(bar(*w)->visible());  // the last task's bar went with the view
}

TEST_F(UpdatesWindowTest, WhileATaskRunsNavigationAndOtherTasksAreRefused) {
  offer_launcher(35, game / "mb_warband.exe");  // any file will do: it is never fetched here
  write_file(launcher, "#!/bin/sh\n");
  use_mode(RunMode::Packaged);
  auto w = open();
  // Waits for both texts, so the later clicks on the banner and the module link meet items that
  // would react if no task were running.
  ASSERT_TRUE(wait_until([&] { return !banner(*w).empty() && !w->main_view().module_link()->text().isEmpty(); }));
  ASSERT_TRUE(w->open_view(download_view(*w)));
  ASSERT_TRUE(wait_until([&] { return dl_status(*w) == "No patch installed - your Native module is untouched."; }));

  // An install from the download view, held at its download.
  gate.hold("native_patch.zip");
  dialogs.yes_no_answers = {true};
  click(*w, download_view(*w).base_card());
  ASSERT_TRUE(wait_until([&] { return w->state().busy(); }));
  ASSERT_TRUE(wait_until([&] { return gate.waiting() > 0; }));
  // Taken after the install's question, which has been answered by now. The clicks that follow
  // must leave the number as it is.
  std::size_t asked = dialogs.calls.size();

  // The Back link stays, the cards show no hover picture, the links ignore clicks.
  click(*w, download_view(*w).back_link());
  EXPECT_EQ(&w->current_view(), &download_view(*w));
  EXPECT_FALSE(w->show_main_view());
  unhover(*w);
  // The pointer is moved away first, so this is the card's plain picture; the picture under the
  // pointer has to be identical while the task runs.
  const QImage normal = download_view(*w).base_card()->pixmap().toImage();
  hover(*w, download_view(*w).base_card());
  EXPECT_EQ(download_view(*w).base_card()->pixmap().toImage(), normal);
  EXPECT_NE(canvas_cursor(*w), Qt::PointingHandCursor);
  unhover(*w);
  click(*w, download_view(*w).reshade_card());
  click(*w, download_view(*w).recheck_link());
  // A recheck that had started would show this text, so its absence shows that the click was
  // ignored.
  EXPECT_NE(dl_status(*w), "Checking...");
  download_view(*w).set_revert_shown(true);
  click(*w, download_view(*w).revert_link());
  EXPECT_EQ(dialogs.calls.size(), asked);
  gate.release();
  ASSERT_TRUE(wait_until([&] { return !w->state().busy(); }));
  EXPECT_EQ(dialogs.calls.back().message,
            "Patch installed! Press Play and enjoy.\n\nJoining any other Native server still works normally.");
  ASSERT_TRUE(w->show_main_view());

  // An automatic update over the main view, held too: no view opens, no other task starts.
  devserver::write_patch_release(data / "media/launcher", srv.url("/media/launcher"), 2);
  gate.hold("native_patch.zip");
  // Built by hand and passed to apply_check(), so the outcome does not depend on when a real check
  // runs.
  UpdateCheck offer;
  offer.action = "patch";
  offer.banner_text = PATCH_OFFER;
  bar_states.clear();
  updates(*w).apply_check(offer);
  ASSERT_TRUE(w->state().busy());
  ASSERT_TRUE(wait_until([&] { return gate.waiting() > 0; }));
  EXPECT_EQ(bar_states.front().label, "Updating to the latest patch...");
  // Counted anew because the finished install added its closing box since the last count.
  asked = dialogs.calls.size();
  EXPECT_FALSE(w->open_view(download_view(*w)));
  click(*w, w->main_view().update_banner());  // a patch offer would open the download view
  EXPECT_EQ(&w->current_view(), &w->main_view());
  updates(*w).start_launcher_selfupdate();
  click(*w, w->main_view().module_link());
  EXPECT_EQ(dialogs.calls.size(), asked);
  EXPECT_TRUE(bar(*w)->visible());  // over the main view
  save_screenshot(w.get(), "auto_update_over_main_view");
  gate.release();
  ASSERT_TRUE(wait_until([&] { return !w->state().busy(); }));
  EXPECT_EQ(read_file(game / "Modules/Native/tarvsd_patch.txt"), "Tarvesh Drovane Native patch v2\n");
  EXPECT_TRUE(w->open_view(download_view(*w)));
}

TEST_F(UpdatesWindowTest, APatchOfferInstallsTheBasePatchOnceWhenAutomaticUpdatesAreTicked) {
  auto w = open();
  UpdateCheck offer;
  offer.action = "patch";
  offer.banner_text = PATCH_OFFER;

  // Unticked: the offer stands on the banner and a click opens the download view.
  w->main_view().auto_update_box()->set_checked(false);
  // The fallback is true, so a missing key would fail here: false can come from nothing but a
  // setting that was really saved.
  EXPECT_EQ(load_config().value("auto_update", true), false);
  updates(*w).apply_check(offer);
  EXPECT_EQ(banner(*w), PATCH_OFFER);
  EXPECT_EQ(w->main_view().update_banner()->sceneBoundingRect().top(), 458);  // one line
  EXPECT_FALSE(w->state().busy());
  click(*w, w->main_view().update_banner());
  EXPECT_EQ(&w->current_view(), &download_view(*w));
  click(*w, download_view(*w).back_link());

  // Ticked: the base patch without questions; the bar ends full and then goes away.
  w->main_view().auto_update_box()->set_checked(true);
  bar_states.clear();
  updates(*w).apply_check(offer);
  EXPECT_TRUE(w->state().busy());
  // Set as soon as the attempt begins, not when it succeeds; this is what makes the same offer do
  // nothing at the end of the test.
  EXPECT_TRUE(patches(*w).auto_attempted());
  ASSERT_TRUE(wait_until([&] { return !w->state().busy(); }));
  // The task is over before the bar goes. The bar stays full for the hide time, 50 ms here, so its
  // text and fill are read before the wait for it to vanish.
  EXPECT_TRUE(bar(*w)->visible());
  EXPECT_EQ(bar(*w)->label().toStdString(), "Updated to the latest patch.");
  EXPECT_EQ(bar(*w)->fill_width(), 696);
  ASSERT_TRUE(wait_until([&] { return !bar(*w)->visible(); }));
  EXPECT_EQ(bar_states.front().label, "Updating to the latest patch...");
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_EQ(read_file(game / "Modules/Native/tarvsd_patch.txt"), "Tarvesh Drovane Native patch v1\n");
  // The automatic update installs the base patch alone; this file belongs to the ReShade pack and
  // would show that the wrong install had run.
  EXPECT_FALSE(fs::exists(game / "ReShade_TarvsDrovane.ini"));

  // Once per run.
  updates(*w).apply_check(offer);
  // The box is still ticked and the offer is the same, so it is the earlier attempt that stops a
  // second one.
  EXPECT_FALSE(w->state().busy());
}

TEST_F(UpdatesWindowTest, AFailedAutomaticUpdateLeavesItsTextOnTheBar) {
  // The manifest still names the archive but the server no longer has it, so the update starts and
  // then fails at its download.
  fs::remove(data / "media/launcher/native_patch.zip");
  auto w = open();
  UpdateCheck offer;
  offer.action = "patch";
  offer.banner_text = PATCH_OFFER;
  updates(*w).apply_check(offer);
  ASSERT_TRUE(wait_until([&] { return !w->state().busy(); }));
  EXPECT_EQ(bar(*w)->label().toStdString(), "Auto-update failed \u2014 click Download Files to retry.");
  EXPECT_EQ(bar(*w)->fill_width(), 0);
  // Sleeping stops the event loop, so a hide timer would be overdue but not yet run. Processing
  // events gives it its chance, and a bar still visible after that was not due to be hidden.
  std::this_thread::sleep_for(timings().auto_update_bar_hide * 3);
  QApplication::processEvents();
  EXPECT_TRUE(bar(*w)->visible());
  // Nobody asked for this update, so its failure goes to the bar and the log and does not
  // interrupt with a box.
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_NE(log().find("AUTO-UPDATE FAIL:\n"), std::string::npos);
}

}  // namespace
}  // namespace tarvsd::test

#include "updates_test.moc"
