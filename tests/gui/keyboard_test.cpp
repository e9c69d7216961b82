// The launcher with the keyboard alone, and what assistive technologies are shown of it:
// the focus order and its mark, Enter and Space on every entry, link and box of the main
// view, the server status view and the marketplace, Escape, Page Up and Page Down, and the
// accessible objects behind the canvas.
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "data_server.h"
#include "flows/servers_flow.h"
#include "gui/gui_support.h"
#include "market_routes.h"
#include "market_sample.h"
#include "net/deployment.h"
#include "presence_routes.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "unit/presence/presence_test_support.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"
#include "window/views/market_grid.h"
#include "window/views/market_view.h"
#include "window/views/server_status_view.h"

namespace tarvsd::test {
namespace {

namespace fs = std::filesystem;

class KeyboardTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScriptedDialogs dialogs;
  TempDir data;
  LoopbackServer srv;  // the servers and the marketplace

  void SetUp() override {
    fs::create_directories(dir / "bin");
    devserver::register_presence_routes(srv.server(), data.path());
    devserver::add_market_routes(srv.server(), std::chrono::milliseconds(3000));
    devserver::serve_folder(srv.server(), data.path());
    srv.server().set_keep_alive_max_count(1);
    srv.start();
    write_file(data / "servers.json", sample_servers().dump());
    devserver::write_market_sample(data.path(), srv.url());
    Deployment d = Deployment::build_defaults();
    d.TARVSD_BACKEND_URL = srv.url("/api");
    d.WEBSITE_URL = "https://tarveshdrovane.example/";
    set_deployment(d);
    // A game, so that Play takes presses.
    auto exe = write_file(dir / "Warband/mb_warband.exe", "MZ");
    write_file(dir / "Warband/Modules/Native/module.ini", "");
    update_config([&](Json& s) { s["warband_path"] = exe.string(); });
  }
  void TearDown() override { set_deployment(Deployment::build_defaults()); }

  std::unique_ptr<LauncherWindow> open() {
    auto w = open_launcher(dialogs);
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    w->canvas()->setFocus();
    QApplication::processEvents();
    return w;
  }

  static void key(LauncherWindow& w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w.canvas(), static_cast<Qt::Key>(key), mods);
    QApplication::processEvents();
  }
  static std::string focused(LauncherWindow& w) {
    FocusStop* stop = w.canvas()->focused();
    return stop ? stop->stop_name().toStdString() : "(none)";
  }
  // Tab from the focused stop until it comes back: every stop's name, in order.
  static QStringList tab_round(LauncherWindow& w) {
    QStringList names{QString::fromStdString(focused(w))};
    for (int i = 0; i < 100; ++i) {
      key(w, Qt::Key_Tab);
      if (focused(w) == names.front().toStdString()) break;
      names.push_back(QString::fromStdString(focused(w)));
    }
    return names;
  }
  // Moves the focus by Tab to the stop of that name; false when the round has none.
  static bool tab_to(LauncherWindow& w, const QString& name) {
    for (int i = 0; i < 100 && focused(w) != name.toStdString(); ++i) key(w, Qt::Key_Tab);
    return focused(w) == name.toStdString();
  }
  static std::string joined(const QStringList& names) { return names.join(" | ").toStdString(); }
  static QStringList names_of(const std::vector<FocusStop*>& stops) {
    QStringList names;
    for (FocusStop* stop : stops) names << stop->stop_name();
    return names;
  }
  std::vector<std::string> dialog_titles() const {
    std::vector<std::string> titles;
    for (const auto& call : dialogs.calls) titles.push_back(call.title);
    return titles;
  }
};

TEST_F(KeyboardTest, MainViewByKeysAlone) {
  auto w = open();
  MainView& m = w->main_view();
  ASSERT_TRUE(wait_until(
      [&] { return !m.online_indicator()->text().isEmpty() && !m.module_link()->text().isEmpty(); }));
  ASSERT_TRUE(w->canvas()->hasFocus());
  EXPECT_EQ(focused(*w), "Play") << "the focus starts on Play";
  const QRect play = m.play_entry()->sceneBoundingRect().toAlignedRect();
  EXPECT_TRUE(w->canvas()->focus_mark_rect().contains(play)) << "the mark stands around Play";
  save_screenshot(w.get(), "keyboard_main_view");

  // Tab goes round every stop in reading order; Shift+Tab goes back.
  const QStringList round = tab_round(*w);
  EXPECT_EQ(joined(round), joined({"Play", "Visit the Website", "Marketplace", "Server Status",
                                   QString::fromUtf8("\u25cf 60 playing now  \u203a"), "Install module",
                                   "Install shaders (optional)", "Fix Server List (Favorites)",
                                   // a row: the box at the left, the link at the right
                                   "Push Discord Rich Presence while playing", "Undo Server List Fix",
                                   "Check automatically for updates",
                                   "When the game starts: Keep the launcher open", "Change Warband path..."}));
  EXPECT_EQ(focused(*w), "Play");
  key(*w, Qt::Key_Backtab);
  EXPECT_EQ(focused(*w), "Change Warband path...");
  key(*w, Qt::Key_Tab);

  // Arrows: down the menu and back up; left and right along a row.
  key(*w, Qt::Key_Down);
  EXPECT_EQ(focused(*w), "Visit the Website");
  key(*w, Qt::Key_Down);
  key(*w, Qt::Key_Down);
  EXPECT_EQ(focused(*w), "Server Status");
  key(*w, Qt::Key_Right);
  EXPECT_EQ(focused(*w), "\u25cf 60 playing now  \u203a");
  key(*w, Qt::Key_Left);
  EXPECT_EQ(focused(*w), "Server Status");
  key(*w, Qt::Key_Up);
  EXPECT_EQ(focused(*w), "Marketplace");

  // Space and Enter toggle a box and keep its setting, as a click does.
  ASSERT_TRUE(tab_to(*w, "Check automatically for updates"));
  EXPECT_TRUE(m.auto_update_box()->is_checked());
  key(*w, Qt::Key_Space);
  EXPECT_FALSE(m.auto_update_box()->is_checked());
  EXPECT_EQ(load_config().value("auto_update", true), false);
  key(*w, Qt::Key_Return);
  EXPECT_TRUE(m.auto_update_box()->is_checked());
  ASSERT_TRUE(tab_to(*w, "Push Discord Rich Presence while playing"));
  key(*w, Qt::Key_Space);
  EXPECT_FALSE(w->state().presence_enabled());
  key(*w, Qt::Key_Space);

  // Links: each does what its click does (here: the dialogs they open).
  ASSERT_TRUE(tab_to(*w, "Change Warband path..."));
  key(*w, Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return !dialogs.calls.empty(); }));
  EXPECT_EQ(dialogs.calls.back().kind, "pick_folder");
  for (const char* link : {"Fix Server List (Favorites)", "Undo Server List Fix", "Install shaders (optional)"}) {
    const std::size_t before = dialogs.calls.size();
    ASSERT_TRUE(tab_to(*w, link));
    key(*w, Qt::Key_Enter);
    EXPECT_TRUE(wait_until([&] { return dialogs.calls.size() > before; })) << link << " asked nothing";
  }
  ASSERT_TRUE(wait_until([&] { return !w->state().busy(); }));

  // Play: the module is missing, so it offers the install (answered No here).
  ASSERT_TRUE(tab_to(*w, "Play"));
  const std::size_t before_play = dialogs.calls.size();
  key(*w, Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return dialogs.calls.size() > before_play; }));
  EXPECT_EQ(dialogs.calls[before_play].kind, "yes_no");
  EXPECT_TRUE(wait_until([&] { return w->state().btn_enabled(); }));
  EXPECT_EQ(focused(*w), "Play");
}

TEST_F(KeyboardTest, ServerStatusViewByKeysAlone) {
  auto w = open();
  ASSERT_TRUE(tab_to(*w, "Server Status"));
  key(*w, Qt::Key_Return);
  auto* view = w->find<ServersFlow>()->view();
  ASSERT_TRUE(view && &w->current_view() == view);
  ASSERT_TRUE(wait_until([&] { return view->rows().size() == 7; }));
  QApplication::processEvents();
  EXPECT_EQ(focused(*w), "Refresh") << "a view starts at its first stop";
  EXPECT_EQ(joined(names_of(w->canvas()->stops())),
            joined({"Refresh", QString::fromUtf8("\u2039  Back"), "Battle, Tarvesh_Battle, Snowy Village, 14 / 60",
                    "Siege, Tarvesh_Siege, Castle Siege, 22 / 64", "Invasion, Tarvesh_Invasion, Ruined Fort, 22 / 64",
                    "Deathmatch, Tarvesh_Deathmatch, Arena, empty", "Captain, Tarvesh_Captain, Field, empty",
                    "Duels, Tarvesh_Duels, Training Grounds, 2 / 20", "Citadel, Tarvesh_Citadel, Citadel, empty"}));

  // Down reads the rows; Page Down and Page Up go to the list's ends (it does not scroll).
  key(*w, Qt::Key_Down);
  EXPECT_EQ(focused(*w), "Battle, Tarvesh_Battle, Snowy Village, 14 / 60");
  const QRect row = w->canvas()->focused()->stop_rect();
  EXPECT_TRUE(w->canvas()->focus_mark_rect().contains(row));
  key(*w, Qt::Key_Down);
  EXPECT_EQ(focused(*w), "Siege, Tarvesh_Siege, Castle Siege, 22 / 64");
  key(*w, Qt::Key_PageDown);
  EXPECT_EQ(focused(*w), "Citadel, Tarvesh_Citadel, Citadel, empty");
  key(*w, Qt::Key_PageUp);
  EXPECT_EQ(focused(*w), "Battle, Tarvesh_Battle, Snowy Village, 14 / 60");
  save_screenshot(w.get(), "keyboard_servers_view");

  // Enter on a row does nothing; on Refresh it polls at once.
  key(*w, Qt::Key_Return);
  EXPECT_EQ(&w->current_view(), view);
  int polls = 0;
  QObject::connect(w->find<ServersFlow>(), &ServersFlow::polled, [&polls] { ++polls; });
  ASSERT_TRUE(tab_to(*w, "Refresh"));
  key(*w, Qt::Key_Space);
  EXPECT_TRUE(wait_until([&] { return polls > 0; }));

  // Escape gives the main view back, with the focus on the entry that opened the view;
  // Enter on Back does the same.
  key(*w, Qt::Key_Escape);
  EXPECT_EQ(&w->current_view(), &w->main_view());
  EXPECT_EQ(focused(*w), "Server Status");
  key(*w, Qt::Key_Return);
  ASSERT_EQ(&w->current_view(), view);
  ASSERT_TRUE(tab_to(*w, QString::fromUtf8("\u2039  Back")));
  key(*w, Qt::Key_Return);
  EXPECT_EQ(&w->current_view(), &w->main_view());
}

TEST_F(KeyboardTest, MarketplaceByKeysAlone) {
  auto w = open();
  ASSERT_TRUE(tab_to(*w, "Marketplace"));
  key(*w, Qt::Key_Space);
  auto* view = w->find<MarketView>();
  ASSERT_TRUE(view && &w->current_view() == view);
  ASSERT_TRUE(wait_until([&] { return view->model().state() == MarketState::Showing; }));
  QApplication::processEvents();
  EXPECT_EQ(focused(*w), "\u2039  Back");

  // Tab reaches the tabs, then the tiles of the chosen one, each read as "name, price".
  key(*w, Qt::Key_Tab);
  EXPECT_EQ(focused(*w), view->tab_labels().front()->text().toStdString());
  key(*w, Qt::Key_Right);
  EXPECT_EQ(focused(*w), view->tab_labels()[1]->text().toStdString());
  key(*w, Qt::Key_Return);
  MarketGrid* grid = view->grid();
  ASSERT_GT(grid->tile_count(), 0u);
  EXPECT_EQ(view->model().selected(), std::optional<std::string>(view->model().tabs()[1].category));
  key(*w, Qt::Key_Down);
  const MarketGrid::Tile first = grid->tile(0);
  EXPECT_EQ(focused(*w), (first.name + ", " + first.price).toStdString()) << "Down from a tab goes to the tiles";
  key(*w, Qt::Key_Right);
  EXPECT_EQ(focused(*w), (grid->tile(1).name + ", " + grid->tile(1).price).toStdString());
  key(*w, Qt::Key_Down);
  const MarketGrid::Tile below = grid->tile(1 + MARKET_COLUMNS);
  EXPECT_EQ(focused(*w), (below.name + ", " + below.price).toStdString()) << "Down goes to the tile below";
  save_screenshot(w.get(), "keyboard_market");

  // The longest tab: Page Down scrolls the list by a page and the focus follows it;
  // the focused tile is always in sight.
  QLabel* longest = view->tab_labels().front();
  ASSERT_TRUE(tab_to(*w, longest->text()));
  key(*w, Qt::Key_Return);
  key(*w, Qt::Key_Down);
  QScrollBar* bar = view->list_area()->verticalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  if (bar->maximum() > 0) {
    key(*w, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    const QRect seen(view->list_area()->viewport()->mapTo(w.get(), QPoint(0, 0)),
                     view->list_area()->viewport()->size());
    EXPECT_TRUE(seen.intersects(w->canvas()->focused()->stop_rect()));
    key(*w, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
  }
  for (int i = 0; i < 40; ++i) key(*w, Qt::Key_Down);
  const QRect seen(view->list_area()->viewport()->mapTo(w.get(), QPoint(0, 0)), view->list_area()->viewport()->size());
  EXPECT_TRUE(seen.contains(w->canvas()->focused()->stop_rect().center())) << "the focused tile is scrolled into sight";

  key(*w, Qt::Key_Escape);
  EXPECT_EQ(&w->current_view(), &w->main_view());
  EXPECT_EQ(focused(*w), "Marketplace");
}

// What the canvas shows assistive technologies: its stops with name, role, state and
// action; pressing "Server Status" through its action opens the view.
TEST_F(KeyboardTest, AccessibleObjectsBehindTheCanvas) {
  auto w = open();
  QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(w->canvas());
  ASSERT_NE(canvas, nullptr);
  std::map<QString, QAccessibleInterface*> shown;
  for (int i = 0; i < canvas->childCount(); ++i) shown[canvas->child(i)->text(QAccessible::Name)] = canvas->child(i);
  struct Case {
    const char* name;
    QAccessible::Role role;
    bool checked;
  };
  for (const Case& c :
       {Case{"Play", QAccessible::Button, false}, Case{"Marketplace", QAccessible::Button, false},
        Case{"Server Status", QAccessible::Button, false}, Case{"Visit the Website", QAccessible::Link, false},
        Case{"Change Warband path...", QAccessible::Link, false},
        Case{"Check automatically for updates", QAccessible::CheckBox, true}}) {
    ASSERT_TRUE(shown.count(c.name)) << c.name;
    QAccessibleInterface* item = shown[c.name];
    EXPECT_EQ(item->role(), c.role) << c.name;
    EXPECT_EQ(item->state().checked, c.checked) << c.name;
    EXPECT_FALSE(item->state().disabled) << c.name;
    EXPECT_EQ(item->parent(), canvas);
    EXPECT_EQ(canvas->child(canvas->indexOfChild(item)), item);
    ASSERT_NE(item->actionInterface(), nullptr) << c.name;
    EXPECT_EQ(item->actionInterface()->actionNames().size(), 1) << c.name;
  }
  EXPECT_TRUE(shown["Play"]->state().focused);
  EXPECT_EQ(canvas->focusChild(), shown["Play"]);
  EXPECT_EQ(shown["Play"]->rect().size(), w->main_view().play_entry()->sceneBoundingRect().toAlignedRect().size());

  // A task runs: the entries that open a view are refused, Play is busy.
  w->state().set_busy(true);
  EXPECT_TRUE(shown["Server Status"]->state().disabled);
  EXPECT_TRUE(shown["Play"]->state().busy);
  w->state().set_busy(false);

  shown["Server Status"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  auto* flow = w->find<ServersFlow>();
  ASSERT_TRUE(wait_until([&] { return flow->view() && &w->current_view() == flow->view(); }));
  ASSERT_TRUE(wait_until([&] { return flow->view()->rows().size() == 7; }));
  QApplication::processEvents();
  QAccessibleInterface* list = nullptr;
  for (int i = 0; i < canvas->childCount(); ++i)
    if (canvas->child(i)->role() == QAccessible::List) list = canvas->child(i);
  ASSERT_NE(list, nullptr) << "the server list reads as a list";
  EXPECT_EQ(list->text(QAccessible::Name), "Servers");
  ASSERT_EQ(list->childCount(), 7);
  EXPECT_EQ(list->child(0)->role(), QAccessible::ListItem);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Battle, Tarvesh_Battle, Snowy Village, 14 / 60");
  EXPECT_EQ(list->child(0)->parent(), list);
  EXPECT_EQ(list->indexOfChild(list->child(3)), 3);
  EXPECT_TRUE(shown["Play"]->state().invisible) << "the main view is off the screen";
}

}  // namespace
}  // namespace tarvsd::test
