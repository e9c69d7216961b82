// The server list in the window against the stand-in backend: the online indicator, the
// server status view and its rows, the poll that keeps them current, and what is shown
// while the backend cannot be reached.
#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "net/deployment.h"
#include "core/timings.h"
#include "gui/gui_support.h"
#include "flows/servers_flow.h"
#include "support/temp_dir.h"
#include "unit/presence/presence_test_support.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"
#include "window/views/server_status_view.h"

namespace tarvsd::test {
namespace {

namespace fs = std::filesystem;

// 60 is the sum of the counts in sample_servers(): 14 + 22 + 22 + 2, plus three empty servers. The
// view's total line must report the same figure.
const char* PLAYERS_60 = "\u25cf 60 playing now  \u203a";

// Fixture for tests that change process-wide settings. Each test opens its own window as a local,
// so the window is gone before the backend, the dialogs and the temporary directory it works with.
class ServersTest : public ::testing::Test {
 protected:
  // Runs after all members are initialised, so saved_ already holds the unchanged timings. The 150
  // ms interval lets tests that wait for a timed poll finish quickly.
  ServersTest() {
    timings().server_poll_interval = Ms(150);
    backend.set_servers(sample_servers());
    point_backend_at(backend.api());
  }
  // saved_ is still alive in the destructor body. Timings go back to the saved copy, while the
  // deployment is reset to the build defaults, not to whatever was set before the test.
  ~ServersTest() override {
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }

  // Replaces the whole deployment. The view's subtitle shows the host of WEBSITE_URL, without
  // scheme or slash. A test may call this again while a window is open: the next fetch then goes
  // to the new address.
  static void point_backend_at(const std::string& api) {
    Deployment d = Deployment::build_defaults();
    d.WEBSITE_URL = "https://tarveshdrovane.example/";
    d.TARVSD_BACKEND_URL = api;
    set_deployment(d);
  }

  // Must stay declared before env, whose initialiser uses its path; members are destroyed in
  // reverse, so the directory also outlives the environment.
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScriptedDialogs dialogs;
  StandInBackend backend;
  Timings saved_ = timings();

  // Poll results taken by the window opened last.
  int polls = 0;

  // Counting starts once open_launcher() has returned, and the reset keeps an earlier window's
  // polls out. The lambda captures the fixture, so the window must not outlive it.
  std::unique_ptr<LauncherWindow> open() {
    auto w = open_launcher(dialogs);
    polls = 0;
    QObject::connect(&flow(*w), &ServersFlow::polled, [this] { ++polls; });
    return w;
  }
  static ServersFlow& flow(LauncherWindow& w) { return *w.find<ServersFlow>(); }
  static std::string text(const QLabel* label) { return label->text().toStdString(); }
  // The colour comes from the label's palette as lower-case "#rrggbb", the form the expected
  // strings have to use.
  static std::string colour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText).name().toStdString();
  }
  // Each row as "dot colour|name|raw name|map|count|count colour".
  static std::vector<std::string> rows(const ServerStatusView& v) {
    std::vector<std::string> out;
    for (const auto& r : v.rows())
      out.push_back(colour(r.dot) + "|" + text(r.name) + "|" + text(r.raw_name) + "|" + text(r.map) + "|" +
                    text(r.count) + "|" + colour(r.count));
    return out;
  }
  // True only when all four parts are visible, so a false result means at least one is hidden.
  static bool main_view_shown(LauncherWindow& w) {
    const MainView& m = w.main_view();
    return m.servers_entry()->isVisible() && m.online_indicator()->isVisible() && m.path_link()->isVisible() &&
           w.status_line()->isVisible();
  }
  // A pointer event on a label of the panel, through the canvas as a user's pointer comes.
  static QPoint on_canvas(LauncherWindow& w, QWidget* label) {
    // Converts in three steps: label to panel, panel to scene through its proxy, scene to canvas.
    // The label must sit in a panel embedded in the scene, because a window without a proxy gives
    // null here.
    const QRectF in_panel(label->mapTo(label->window(), QPoint(0, 0)), label->size());
    return w.canvas()->mapFromScene(label->window()->graphicsProxyWidget()->mapToScene(in_panel.center()));
  }
  static void click_label(LauncherWindow& w, QWidget* label) {
    QTest::mouseClick(w.canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, on_canvas(w, label));
    QApplication::processEvents();
  }
};

TEST_F(ServersTest, ViewListsTheServersAndFollowsThePoll) {
  auto w = open();
  CanvasText* indicator = w->main_view().online_indicator();
  // The indicator has no text until a poll has succeeded, so this also waits for the first list.
  ASSERT_TRUE(wait_until([&] { return !indicator->text().isEmpty(); }));
  EXPECT_EQ(indicator->text().toStdString(), PLAYERS_60);
  EXPECT_EQ(indicator->fill().name().toStdString(), "#7fd18a");
  EXPECT_EQ(indicator->pos(), QPointF(350, 372));
  save_screenshot(w.get(), "main_view_online");
  EXPECT_EQ(flow(*w).view(), nullptr) << "built on its first opening";

  // Hovering first puts the pointer on the entry, which gives the cursor check after the click
  // something to catch.
  hover(*w, w->main_view().servers_entry());
  click(*w, w->main_view().servers_entry());
  ServerStatusView* view = flow(*w).view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(&w->current_view(), view);
  EXPECT_EQ(canvas_cursor(*w), Qt::ArrowCursor) << "no hand left over from the entry";
  EXPECT_TRUE(view->is_shown());
  EXPECT_FALSE(main_view_shown(*w));
  EXPECT_EQ(text(view->title()), "Server Status");
  EXPECT_EQ(text(view->subtitle()), "live \u00b7 tarveshdrovane.example");
  EXPECT_EQ(text(view->total_line()), "60 players online right now across 7 servers");
  EXPECT_EQ(text(view->back_link()), "\u2039  Back");
  // A row with players has a green dot and "count / capacity"; a row with none has a grey dot and
  // "empty". The shown name drops the "Tarvesh_" prefix.
  EXPECT_EQ(rows(*view), (std::vector<std::string>{
                             "#5fd06a|Battle|Tarvesh_Battle|Snowy Village|14 / 60|#8fe39a",
                             "#5fd06a|Siege|Tarvesh_Siege|Castle Siege|22 / 64|#8fe39a",
                             "#5fd06a|Invasion|Tarvesh_Invasion|Ruined Fort|22 / 64|#8fe39a",
                             "#6a6250|Deathmatch|Tarvesh_Deathmatch|Arena|empty|#9a8a68",
                             "#6a6250|Captain|Tarvesh_Captain|Field|empty|#9a8a68",
                             "#5fd06a|Duels|Tarvesh_Duels|Training Grounds|2 / 20|#8fe39a",
                             "#6a6250|Citadel|Tarvesh_Citadel|Citadel|empty|#9a8a68",
                         }));
  save_screenshot(w.get(), "servers_view");

  // The backend's list changes: the next poll shows it, sorted, on the view and the indicator.
  Json changed =
      Json::array({server_row("Tarvesh_Duels", "Pit", 0, 20), server_row("Tarvesh_Ranked_1", "Ladder", 1, 10),
                   server_row("Tarvesh_Battle", "Ford", 0, 60)});
  // Marks Duels, first in the array but second in the sorted view. Maintenance replaces the
  // "empty" its zero players would give and recolours both dot and count.
  changed[0]["maintenance"] = true;
  backend.set_servers(changed);
  // The old list had 7 rows, so a count of 3 shows that the new one has arrived.
  ASSERT_TRUE(wait_until([&] { return view->rows().size() == 3; }));
  EXPECT_EQ(rows(*view), (std::vector<std::string>{
                             "#6a6250|Battle|Tarvesh_Battle|Ford|empty|#9a8a68",
                             "#d79a3a|Duels|Tarvesh_Duels|Pit|maintenance|#d79a3a",
                             "#5fd06a|Ranked 1|Tarvesh_Ranked_1|Ladder|1 / 10|#8fe39a",
                         }));
  EXPECT_EQ(text(view->total_line()), "1 player online right now across 3 servers");
  EXPECT_EQ(indicator->text().toStdString(), "\u25cf 1 playing now  \u203a");

  // The backend stops answering: the last good list stays.
  backend.drop_servers();
  // Failed polls are counted too. Two more are awaited because the first may come from a request
  // answered before the drop.
  const int polls_before = polls;
  ASSERT_TRUE(wait_until([&] { return polls >= polls_before + 2; }));
  EXPECT_EQ(rows(*view).size(), 3u);
  EXPECT_EQ(text(view->subtitle()), "live \u00b7 tarveshdrovane.example");
  EXPECT_EQ(indicator->text().toStdString(), "\u25cf 1 playing now  \u203a");

  // Nobody online.
  backend.set_servers(Json::array({server_row("Tarvesh_Battle", "Ford", 0, 60)}));
  ASSERT_TRUE(wait_until([&] { return view->rows().size() == 1; }));
  EXPECT_EQ(text(view->total_line()), "No one's online this moment \u2014 hop in and start a match!");
  EXPECT_EQ(indicator->text().toStdString(), "\u25cf find our servers  \u203a");
  EXPECT_EQ(indicator->fill().name().toStdString(), "#c8b790");

  // Back turns pale gold under the pointer and gives the main view back.
  QTest::mouseMove(w->canvas()->viewport(), on_canvas(*w, view->back_link()));
  QApplication::processEvents();
  EXPECT_EQ(colour(view->back_link()), "#ffe9a8");
  click_label(*w, view->back_link());
  EXPECT_FALSE(view->is_shown());
  EXPECT_EQ(&w->current_view(), &w->main_view());
  EXPECT_TRUE(main_view_shown(*w));
  EXPECT_EQ(colour(view->back_link()), "#a08038");

  // The indicator opens the same view, with a poll at once.
  const int before = backend.count("/api/servers/public/");
  click(*w, indicator);
  EXPECT_EQ(flow(*w).view(), view) << "built once";
  EXPECT_TRUE(view->is_shown());
  EXPECT_TRUE(wait_until([&] { return backend.count("/api/servers/public/") > before; }));
}

TEST_F(ServersTest, UnreachableBackendBeforeAnyAnswer) {
  // Set before the window opens. With timed polls a minute apart, the exact counts 1 and 2 below
  // can be reached by the opening polls alone.
  timings().server_poll_interval = Ms(60000);  // only the first poll and the ones asked for
  point_backend_at("http://127.0.0.1:1/api");
  auto w = open();
  ASSERT_TRUE(wait_until([&] { return polls == 1; }));
  EXPECT_EQ(w->main_view().online_indicator()->text(), "");
  click(*w, w->main_view().servers_entry());
  ServerStatusView* view = flow(*w).view();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(wait_until([&] { return polls == 2; })) << "opening polls at once";
  EXPECT_EQ(text(view->subtitle()), "couldn't reach backend \u2014 retrying\u2026");
  EXPECT_EQ(text(view->total_line()), "Waiting for a connection\u2026");
  EXPECT_TRUE(view->rows().empty());
  save_screenshot(w.get(), "servers_view_unreachable");

  // "Refresh" polls at once; once the backend answers, the list appears.
  point_backend_at(backend.api());
  // The address is switched before this click, so the refresh fetches from the working backend;
  // the next timed poll would be far too late for the wait.
  click_label(*w, view->refresh_link());
  ASSERT_TRUE(wait_until([&] { return view->rows().size() == 7; }));
  EXPECT_EQ(text(view->subtitle()), "live \u00b7 tarveshdrovane.example");
}

TEST_F(ServersTest, NotWhileATaskRunsAndNoPollAfterClose) {
  auto w = open();
  ASSERT_TRUE(wait_until([&] { return !w->main_view().online_indicator()->text().isEmpty(); }));
  w->state().set_busy(true);
  for (CanvasText* entry : {w->main_view().servers_entry(), w->main_view().online_indicator()}) {
    click(*w, entry);
    EXPECT_EQ(&w->current_view(), &w->main_view());
  }
  // Null means the clicks did not even build the view, beyond leaving the main view current.
  EXPECT_EQ(flow(*w).view(), nullptr);
  w->state().set_busy(false);

  // The window is closed but still owned by w, so polling has to end on close, not on destruction.
  w->close();
  pump_for(std::chrono::milliseconds(300));  // a fetch under way finishes
  const int after_close = backend.count("/api/servers/public/");
  // At 150 ms per poll, a timer still running would fire about six times in this second and raise
  // the count.
  pump_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(backend.count("/api/servers/public/"), after_close) << "the poll ends with the window";
}

}  // namespace
}  // namespace tarvsd::test
