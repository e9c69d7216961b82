// What the window does while the game runs: the choice on the main view, the window that
// minimises or hides in the tray once the game is confirmed and comes back when it ends,
// and the tray icon's menu.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <optional>

#include "core/settings.h"
#include "core/timings.h"
#include "gui/gui_support.h"
#include "platform/utf8_path.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"
#include "window/while_game_runs.h"

namespace tarvsd::test {
namespace {
namespace fs = std::filesystem;

// Dialogs that also note whether the window was on screen when each was shown.
class WatchedDialogs : public ScriptedDialogs {
 public:
  QWidget* window = nullptr;
  std::vector<bool> window_shown;
  void show_error(const std::string& title, const std::string& message) override {
    window_shown.push_back(window && window->isVisible() && !window->isMinimized());
    ScriptedDialogs::show_error(title, message);
  }
};

class WhileGameRunsTest : public ::testing::Test {
 protected:
  WhileGameRunsTest() {
    timings().early_exit_checks = 20;
    timings().early_exit_interval = Ms(30);
  }
  ~WhileGameRunsTest() override { timings() = saved_; }

  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScopedEnvVar home{"HOME", u8str(dir / "home")};
  ScopedEnvVar appdata{"APPDATA", u8str(dir / "appdata")};
  ScopedPlayDeployment play_deployment{dir.path() / "bin"};
  WatchedDialogs dialogs;
  Timings saved_ = timings();

  // The stand-in game with `control`, and the choice of what the window does.
  // `tray_available`: nothing keeps the desktop's own answer.
  std::unique_ptr<LauncherWindow> open(const std::string& control, const char* when,
                                       std::optional<bool> tray_available) {
    const fs::path exe = make_game_folder(dir.path(), control);
    write_file(exe.parent_path() / "Modules" / "Native" / "Textures" / "font.dds", "GAME");
    update_config([&](Json& s) {
      s["warband_path"] = exe.string();
      s[WHEN_GAME_STARTS_KEY] = when;
    });
    auto w = open_launcher(dialogs);
    dialogs.window = w.get();
    if (tray_available) runs(*w).set_tray_available([on = *tray_available] { return on; });
    // The window as each change of the game's state left it.
    QObject::connect(&w->state(), &LauncherState::game_running_changed, [this, win = w.get()](bool running) {
      seen.push_back({running, win->isVisible(), win->isMinimized()});
    });
    return w;
  }
  static WhileGameRuns& runs(LauncherWindow& w) { return *w.find<WhileGameRuns>(); }
  // Plays the game through: from the click to Play available again.
  void play(LauncherWindow& w) {
    click(w, w.main_view().play_entry());
    ASSERT_TRUE(wait_until([&] { return seen.size() >= 2 && w.state().btn_enabled(); }));
  }
  static QStringList texts(QMenu* menu, bool checked_only = false) {
    QStringList out;
    for (QAction* a : menu->actions())
      if (!checked_only || a->isChecked()) out << a->text();
    return out;
  }
  static QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }

  struct Seen {
    bool running, visible, minimised;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
};

// The link offers the tray only where the desktop has one; the choice is saved, shown on
// the link, and the tray icon stands while it is the tray.
TEST_F(WhileGameRunsTest, ChoiceFollowsTheDesktopsTray) {
  auto w = open("exit_code=0\n", "keep_open", false);
  CanvasText* link = w->main_view().game_start_link();
  EXPECT_EQ(link->text(), "When the game starts: Keep the launcher open");
  click(*w, link);
  ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "a click on the link opens its menu";
  QApplication::activePopupWidget()->close();

  QMenu* menu = runs(*w).offer_choices();
  EXPECT_EQ(texts(menu), QStringList({"Keep the launcher open", "Minimise the launcher"}));
  EXPECT_EQ(texts(menu, true), QStringList({"Keep the launcher open"}));
  action(menu, "Minimise the launcher")->trigger();
  EXPECT_EQ(load_config()[WHEN_GAME_STARTS_KEY], "minimise");
  EXPECT_EQ(link->text(), "When the game starts: Minimise the launcher");
  EXPECT_EQ(runs(*w).tray(), nullptr);

  runs(*w).set_tray_available([] { return true; });
  menu = runs(*w).offer_choices();
  EXPECT_EQ(texts(menu),
            QStringList({"Keep the launcher open", "Minimise the launcher", "Hide the launcher in the tray"}));
  action(menu, "Hide the launcher in the tray")->trigger();
  EXPECT_EQ(load_config()[WHEN_GAME_STARTS_KEY], "tray");
  ASSERT_NE(runs(*w).tray(), nullptr);
  EXPECT_EQ(texts(runs(*w).tray()->contextMenu()), QStringList({"Play", "Show the launcher", "Quit"}));
  EXPECT_EQ(texts(runs(*w).offer_choices(), true), QStringList({"Hide the launcher in the tray"}));

  // The desktop lost its tray: the window would only minimise, and the menu says so.
  runs(*w).set_tray_available([] { return false; });
  EXPECT_EQ(texts(runs(*w).offer_choices(), true), QStringList({"Minimise the launcher"}));
  action(runs(*w).offer_choices(), "Keep the launcher open")->trigger();
  EXPECT_EQ(runs(*w).tray(), nullptr);
  EXPECT_EQ(load_config()[WHEN_GAME_STARTS_KEY], "keep_open");
}

// Each choice through a whole game: the window steps aside once the game is confirmed and
// is back in front when it ends. Kept open, it never moves.
TEST_F(WhileGameRunsTest, WindowStepsAsideWhileTheGameRunsAndComesBack) {
  struct Case {
    const char* when;
    bool tray_available;
    Seen started;
  };
  const Case cases[] = {
      {"keep_open", true, {true, true, false}},
      {"minimise", false, {true, true, true}},
      {"tray", true, {true, false, false}},
      {"tray", false, {true, true, true}},  // no tray to come back from: minimised instead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.when) + (c.tray_available ? " with a tray" : " without a tray"));
    seen.clear();
    auto w = open("run_ms=1200\n", c.when, c.tray_available);
    play(*w);
    EXPECT_EQ(seen, (std::vector<Seen>{c.started, {false, true, false}}));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(dialogs.calls.empty());
  }
}

// An early exit brings the hidden window back before its explanation is shown.
TEST_F(WhileGameRunsTest, EarlyExitIsExplainedInTheWindowBroughtBack) {
  auto w = open("exit_code=1\nrun_ms=200\n", "tray", true);
  play(*w);
  EXPECT_EQ(seen, (std::vector<Seen>{{true, false, false}, {false, true, false}}));
  ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
  EXPECT_EQ(dialogs.calls.front().title, "Warband didn't start");
  EXPECT_EQ(dialogs.window_shown, std::vector<bool>{true});
}

// The tray icon's menu while the window is hidden: Show and a second start of the launcher
// bring it back, Play follows Play's own state, Quit closes the launcher.
TEST_F(WhileGameRunsTest, TrayMenuWhileTheWindowIsHidden) {
  auto w = open("run_ms=3000\n", "tray", true);
  click(*w, w->main_view().play_entry());
  ASSERT_TRUE(wait_until([&] { return w->state().game_running(); }));
  ASSERT_FALSE(w->isVisible());
  QMenu* menu = runs(*w).tray()->contextMenu();
  EXPECT_FALSE(action(menu, "Play")->isEnabled()) << "the game runs";
  action(menu, "Show the launcher")->trigger();
  EXPECT_TRUE(w->isVisible());
  w->hide();
  w->bring_forward();  // what a second start of the launcher asks for
  EXPECT_TRUE(w->isVisible());
  ASSERT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  EXPECT_TRUE(action(menu, "Play")->isEnabled());
  bool closed = false;
  QObject::connect(w.get(), &LauncherWindow::closing, [&] { closed = true; });
  action(menu, "Quit")->trigger();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(w->is_closing());
}

// On a desktop with a real tray (run by tests/gui/tray_host.sh: Xvfb with trayer): the
// icon sits in the tray while the window is hidden, and the window comes back.
TEST_F(WhileGameRunsTest, IconSitsInTheDesktopsTray) {
  if (qEnvironmentVariableIsEmpty("TARVSD_TRAY_HOST")) GTEST_SKIP() << "needs a tray host: tests/gui/tray_host.sh";
  ASSERT_TRUE(wait_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(10)))
      << "the tray host did not come up";
  auto w = open("run_ms=1500\n", "keep_open", std::nullopt);
  EXPECT_EQ(texts(runs(*w).offer_choices()).size(), 3);
  action(runs(*w).offer_choices(), "Hide the launcher in the tray")->trigger();
  ASSERT_NE(runs(*w).tray(), nullptr);
  EXPECT_TRUE(wait_until([&] { return runs(*w).tray()->geometry().isValid(); }, std::chrono::seconds(10)))
      << "the icon was not taken into the tray";
  play(*w);
  EXPECT_EQ(seen, (std::vector<Seen>{{true, false, false}, {false, true, false}}));
  EXPECT_TRUE(w->isVisible());
}

}  // namespace
}  // namespace tarvsd::test
