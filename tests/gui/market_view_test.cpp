// The marketplace view against a loopback stand-in backend: tabs and tiles from the sample
// items, pictures (good, broken, missing), failures of the item list, and a long list.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "core/timings.h"
#include "data_server.h"
#include "gui/gui_support.h"
#include "market/market_look.h"
#include "market_routes.h"
#include "market_sample.h"
#include "net/deployment.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"
#include "window/views/market_grid.h"
#include "window/views/market_view.h"

namespace tarvsd::test {
namespace {

namespace fs = std::filesystem;

QStringList texts_of(const std::vector<QLabel*>& labels) {
  QStringList out;
  for (const QLabel* label : labels) out.push_back(label->text());
  return out;
}

// Tab texts carry their item count, such as "Shields (8)", so callers pass just the leading name.
// The first match in tab order wins, and with no match the result is null.
QLabel* tab_named(MarketView& view, const QString& prefix) {
  for (QLabel* tab : view.tab_labels())
    if (tab->text().startsWith(prefix)) return tab;
  return nullptr;
}

// Where a widget stands in the window.
QRect in_window(const QWidget* widget, const QWidget* window) {
  // Gives window coordinates, and mapTo needs the window to be an ancestor of the widget. QRect's
  // right() and bottom() are left + width - 1 and top + height - 1, which is why the layout checks
  // add 1 to get the next free pixel.
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

QColor pixel(const QImage& image, QPoint at) { return image.pixelColor(at); }

// Runs a real launcher window against a loopback server in the same process. The handlers run on
// server threads while the test body runs on the GUI thread, so the answer fields, the hit counts
// and the recorded headers are shared under the mutex, and the hold flag and start counter are
// atomics. A test changes the answer first, then opens the view and waits on the model's state.
class MarketViewTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScriptedDialogs dialogs;
  TempDir data;
  // Copied while the fixture is constructed, before SetUp shortens the picture timeout, so
  // TearDown can put the original values back.
  Timings saved = timings();

  // What the item list request answers; the sample list unless a test changes it.
  std::mutex mutex;
  int items_status = 200;
  std::string items_body;
  std::string items_type = "application/json";
  // While true, the list handler waits before answering, which lets a test look at the view in its
  // loading state.
  std::atomic<bool> hold_items{false};
  // Counted on entry to the list handler, before any hold, so a test can tell that a request has
  // arrived although it is not answered yet. The hit counts come from the server's logger instead.
  std::atomic<int> items_started{0};
  // Kept apart from the current answer so that a test which began with a failure can switch back
  // to the good list.
  std::string sample_items;
  std::map<std::string, int> hits;                                 // requests per path
  std::vector<std::pair<std::string, std::string>> items_headers;  // User-Agent, Authorization

  // Declared last: stopped before the members its handlers use.
  LoopbackServer srv;

  // The order matters: routes are added before the server starts, and the sample is written after
  // it, because the sample is built with the server's own URL, which has to be known by then. The
  // backend URL is set last, before a test opens a window.
  void SetUp() override {
    fs::create_directories(dir / "bin");
    timings().market_picture_timeout = Ms(1500);  // the stalled picture gives up within the test
    srv.server().set_logger([this](const httplib::Request& req, const httplib::Response&) {
      std::lock_guard lock(mutex);
      ++hits[req.path];
    });
    srv.server().Get("/api/items/public/", [this](const httplib::Request& req, httplib::Response& res) {
      ++items_started;
      // The hold is bounded at 2000 rounds of 5 ms, about 10 seconds, so a test that fails before
      // releasing it cannot block the server forever. The wait comes before the lock; holding the
      // mutex here would block answer_items and hits_of on the GUI thread.
      for (int i = 0; i < 2000 && hold_items; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard lock(mutex);
      // A header that was not sent reads as an empty string, so an empty second value stands for a
      // request without Authorization.
      items_headers.emplace_back(req.get_header_value("User-Agent"), req.get_header_value("Authorization"));
      res.status = items_status;
      res.set_content(items_body, items_type);
    });
    devserver::add_market_routes(srv.server(), std::chrono::milliseconds(3000));
    devserver::serve_folder(srv.server(), data.path());
    // One request per connection: the server closes it after the answer, so no idle kept-alive
    // connection occupies a worker when the server is stopped.
    srv.server().set_keep_alive_max_count(1);
    srv.start();
    sample_items = devserver::write_market_sample(data.path(), srv.url()).dump();
    items_body = sample_items;
    use_backend(srv.url("/api"));
  }
  // Timings and deployment are process-wide, so both are put back for the tests that follow. The
  // server is still up at this point; it goes with the fixture's members.
  void TearDown() override {
    timings() = saved;
    set_deployment(Deployment::build_defaults());
  }

  // Starts from the build defaults each time, so nothing carries over from an earlier call. The
  // website address has a scheme and a path on purpose: the subtitle is expected to show its host
  // alone.
  void use_backend(const std::string& url) {
    Deployment d = Deployment::build_defaults();
    d.TARVSD_BACKEND_URL = url;
    d.WEBSITE_URL = "https://www.tarvesh.example/news";
    set_deployment(d);
  }
  // The three fields change under one lock, so a request gets either the old answer or the new
  // one, not a mix. A request still on hold gets the new answer, because the handler reads the
  // fields after the hold.
  void answer_items(int status, std::string body, std::string type = "application/json") {
    std::lock_guard lock(mutex);
    items_status = status;
    items_body = std::move(body);
    items_type = std::move(type);
  }
  // A path that was not requested gives 0, as the map adds a zero entry on lookup.
  int hits_of(const std::string& path) {
    std::lock_guard lock(mutex);
    return hits[path];
  }

  std::unique_ptr<LauncherWindow> open_window() {
    auto w = open_launcher(dialogs);
    return w;
  }
  // Clicks "Marketplace" and waits until the list arrived and every picture was answered.
  MarketView& open_market(LauncherWindow& w) {
    // Uses EXPECT and not ASSERT because the function returns a reference, and a fatal assertion
    // can only return from a void function. The list state is waited for first: the pictures are
    // named by the list, so a pending count of 0 before it arrives would say nothing about them.
    click(w, w.main_view().market_entry());
    MarketView* view = w.find<MarketView>();
    EXPECT_TRUE(view && &w.current_view() == view);
    EXPECT_TRUE(wait_until([&] { return view->model().state() == MarketState::Showing; }));
    EXPECT_TRUE(wait_until([&] { return view->pictures_pending() == 0; }));
    QApplication::processEvents();
    return *view;
  }
};

TEST_F(MarketViewTest, SampleItemsStandInTabsAndTilesAndBackGivesTheMainViewBack) {
  auto w = open_window();
  MarketView* view = w->find<MarketView>();
  ASSERT_NE(view, nullptr);
  // Not while a task runs.
  w->state().set_busy(true);
  click(*w, w->main_view().market_entry());
  EXPECT_EQ(&w->current_view(), &w->main_view());
  EXPECT_EQ(view->panel(), nullptr);  // not built before its first opening
  w->state().set_busy(false);

  MarketView& m = open_market(*w);
  EXPECT_FALSE(w->main_view().play_entry()->isVisible());
  EXPECT_FALSE(w->main_view().path_link()->isVisible());
  EXPECT_FALSE(w->status_line()->isVisible());
  EXPECT_EQ(in_window(m.panel(), w.get()), QRect(0, 0, 1200, 600));

  // Header and tabs: most items first, equal counts by name.
  EXPECT_EQ(m.title_label()->text(), "Marketplace");
  EXPECT_EQ(m.subtitle_label()->text(), "live prices \u00b7 www.tarvesh.example");
  EXPECT_EQ(m.back_link()->text(), "\u2039  Back");
  EXPECT_EQ(texts_of(m.tab_labels()),
            (QStringList{"One-Handed (12)", "Shields (8)", "Horses (5)", "Other (4)", "Armor (3)", "Two-Handed (3)"}));
  {
    // The handler appends from a server thread, hence the lock. One entry also shows that the
    // click made while the window was busy sent no request.
    std::lock_guard lock(mutex);
    ASSERT_EQ(items_headers.size(), 1u);
    EXPECT_EQ(items_headers[0], (std::pair<std::string, std::string>{"TarvsLauncher", ""}));
  }
  // Layout: 20 px header margins, tabs from x 22, the list area 12 px from the sides and bottom.
  EXPECT_EQ(in_window(m.title_label(), w.get()).left(), 20);
  // right() is inclusive: 1200 wide minus the 20 px margin minus 1 gives 1179. The list area below
  // follows the same sum, 1200 - 12 - 1 = 1187 and 600 - 12 - 1 = 587.
  EXPECT_EQ(in_window(m.back_link(), w.get()).right(), 1179);
  EXPECT_EQ(in_window(m.subtitle_label(), w.get()).left(), in_window(m.title_label(), w.get()).right() + 1 + 14);
  EXPECT_EQ(in_window(m.tab_labels()[0], w.get()).left(), 22);
  EXPECT_EQ(in_window(m.tab_labels()[1], w.get()).left(), in_window(m.tab_labels()[0], w.get()).right() + 1 + 4);
  const QRect list = in_window(m.list_area(), w.get());
  EXPECT_EQ(list.left(), 12);
  EXPECT_EQ(list.right(), 1187);
  EXPECT_EQ(list.bottom(), 587);

  // One-Handed first: 12 tiles in rows of 5, 5 and 2, each with its picture.
  MarketGrid* grid = m.grid();
  ASSERT_EQ(grid->tile_count(), 12u);
  EXPECT_EQ(grid->status_text(), "");
  for (std::size_t i = 0; i < 12; ++i) {
    const MarketGrid::Tile t = grid->tile(i);
    // i / 5 * 5 is the first tile of the row and i % 5 the tile of the first row in the same
    // column. Tile 7 must share its top with tile 5 and its left edge with tile 2.
    EXPECT_EQ(t.rect.top(), grid->tile(i / 5 * 5).rect.top()) << i;
    EXPECT_EQ(t.rect.left(), grid->tile(i % 5).rect.left()) << i;
    EXPECT_EQ(t.picture_box.size(), QSize(60, 60));
    ASSERT_FALSE(t.picture.isEmpty()) << t.name.toStdString();
    // The longer side is scaled to 58 px in a 60 px box, which leaves 1 px on both ends. The
    // shorter side follows the picture's shape, so the centres are compared rather than the edges.
    EXPECT_EQ(std::max(t.picture.width(), t.picture.height()), 58) << i;
    EXPECT_EQ(t.picture.center(), t.picture_box.center()) << i;
  }
  // The loop above would also pass with the rows lying on top of one another; these two checks, at
  // the row breaks 4/5 and 9/10, show that they go downwards.
  EXPECT_LT(grid->tile(4).rect.top(), grid->tile(5).rect.top());
  EXPECT_LT(grid->tile(9).rect.top(), grid->tile(10).rect.top());
  EXPECT_EQ(grid->tile(0).name, "Arming Sword");
  EXPECT_EQ(grid->tile(0).price, "800 g");
  EXPECT_EQ(grid->tile(11).price, "4,650 g");

  // The colours as drawn.
  const QImage shot = save_screenshot(w.get(), "market_one_handed");
  // Tile rectangles are in the grid's coordinates and the screenshot in the window's, so the
  // rectangle is moved before pixels are read.
  const QRect first = grid->tile(0).rect.translated(grid->mapTo(w.get(), QPoint(0, 0)));
  // Three probes around one corner: 3 px inside is the tile's fill, the corner pixel itself its
  // border, and 3 px outside the gap between tiles.
  EXPECT_EQ(pixel(shot, first.topLeft() + QPoint(3, 3)), QColor(MARKET_TILE_BG));
  EXPECT_EQ(pixel(shot, first.topLeft()), QColor(MARKET_TILE_BORDER));
  EXPECT_EQ(pixel(shot, first.topLeft() - QPoint(3, 3)), QColor(MARKET_BG));
  EXPECT_EQ(pixel(shot, QPoint(600, 5)), QColor(MARKET_BG));
  const QRect selected = in_window(m.tab_labels()[0], w.get());
  const QRect other = in_window(m.tab_labels()[1], w.get());
  EXPECT_EQ(pixel(shot, selected.topLeft() + QPoint(2, 1)), QColor(MARKET_TAB_SELECTED_BG));
  EXPECT_EQ(pixel(shot, other.topLeft() + QPoint(2, 1)), QColor(MARKET_TAB_BG));
  // Twelve tiles need no scrolling: the bar is all track, with no handle to drag.
  const QScrollBar* bar = m.list_area()->verticalScrollBar();
  const QRect bar_rect(bar->mapTo(w.get(), QPoint(0, 0)), bar->size());
  for (int y : {bar_rect.top() + 5, bar_rect.center().y(), bar_rect.bottom() - 5})
    EXPECT_EQ(pixel(shot, QPoint(bar_rect.center().x(), y)), QColor(MARKET_SCROLL_TRACK)) << y;

  // Back: gold, the hover colour under the pointer; a click gives the main view back.
  QTest::mouseMove(m.back_link(), m.back_link()->rect().center());
  QApplication::processEvents();
  const QImage hovered = m.back_link()->grab().toImage();
  QTest::mouseMove(w->canvas()->viewport(), QPoint(600, 300));
  QApplication::processEvents();
  const QImage left = m.back_link()->grab().toImage();
  // Glyph edges are blended with the background, so a fixed pixel of the text may hold a mixed
  // colour. One exact match anywhere in the image is enough.
  auto has = [](const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(has(hovered, QColor(MARKET_HOVER)));
  EXPECT_TRUE(has(left, QColor(MARKET_GOLD)));
  EXPECT_FALSE(has(left, QColor(MARKET_HOVER)));
  QTest::mouseClick(m.back_link(), Qt::LeftButton);
  EXPECT_EQ(&w->current_view(), &w->main_view());
  EXPECT_FALSE(m.panel()->isVisible());
  EXPECT_TRUE(w->main_view().play_entry()->isVisible());
  EXPECT_TRUE(w->status_line()->isVisible());

  // Opening again shows the list without fetching it again.
  click(*w, w->main_view().market_entry());
  EXPECT_TRUE(m.panel()->isVisible());
  EXPECT_EQ(m.model().state(), MarketState::Showing);
  EXPECT_EQ(hits_of("/api/items/public/"), 1);
}

TEST_F(MarketViewTest, TabsSwitchAndBadPicturesLeaveTheBoxEmptyUntilShownAgain) {
  auto w = open_window();
  MarketView& m = open_market(*w);
  // Taken as the baseline for the return to this tab further down, where the count must not have
  // grown.
  const int blade_hits = hits_of("/media/items/blade_0.png");
  EXPECT_EQ(blade_hits, 1);

  QTest::mouseClick(tab_named(m, "Shields"), Qt::LeftButton);
  MarketGrid* grid = m.grid();
  ASSERT_EQ(grid->tile_count(), 8u);
  EXPECT_EQ(m.model().selected(), std::optional<std::string>("shields"));
  // This wait includes the picture that stalls, so it can last as long as the 1500 ms picture
  // timeout set in SetUp.
  ASSERT_TRUE(wait_until([&] { return m.pictures_pending() == 0; }));
  QApplication::processEvents();
  // Keyed by name, so the comparison does not depend on tile order. Two tiles of the same name
  // would fall together here; the count of 8 above and the eight distinct names expected below
  // rule that out.
  std::map<QString, bool> has_picture;
  for (std::size_t i = 0; i < grid->tile_count(); ++i)
    has_picture[grid->tile(i).name] = !grid->tile(i).picture.isEmpty();
  // Broken, missing, too large, never arriving, not http, empty: the tile stands without one.
  EXPECT_EQ(has_picture, (std::map<QString, bool>{{"Broken Picture Shield", false},
                                                  {"Huge Picture Shield", false},
                                                  {"Oversized Picture Shield", false},
                                                  {"Stalled Picture Shield", false},
                                                  {"Missing Picture Shield", false},
                                                  {"Ftp Picture Shield", false},
                                                  {"Full URL Shield", true},
                                                  {"Empty Image Shield", false}}));
  EXPECT_EQ(grid->tile(0).price, "300 g");
  save_screenshot(w.get(), "market_shields");

  // Back to One-Handed: its pictures are there at once, with no new download.
  QTest::mouseClick(tab_named(m, "One-Handed"), Qt::LeftButton);
  ASSERT_EQ(grid->tile_count(), 12u);
  // There is deliberately no wait between the click and this check: pictures loaded earlier have
  // to be on the tiles as soon as the tab is switched.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_FALSE(grid->tile(i).picture.isEmpty()) << i;
  EXPECT_EQ(m.pictures_pending(), 0u);
  EXPECT_EQ(hits_of("/media/items/blade_0.png"), blade_hits);

  // Shields again: the failed pictures are tried once more.
  const int broken_hits = hits_of("/media/items/broken.png");
  QTest::mouseClick(tab_named(m, "Shields"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return m.pictures_pending() == 0; }));
  EXPECT_EQ(hits_of("/media/items/broken.png"), broken_hits + 1);
  EXPECT_EQ(hits_of("/media/items/full_url.jpg"), 1);

  // Other: items without a category, a null one and an empty name; the price and name rules.
  QTest::mouseClick(tab_named(m, "Other"), Qt::LeftButton);
  ASSERT_EQ(grid->tile_count(), 4u);
  QStringList names;
  for (std::size_t i = 0; i < 4; ++i) names.push_back(grid->tile(i).name);
  EXPECT_EQ(names, (QStringList{"Uncategorised Trinket", "Null Category Bauble", "?", "Item Without Id"}));
  QTest::mouseClick(tab_named(m, "Armor"), Qt::LeftButton);
  EXPECT_EQ(grid->tile(1).price, "1,000,000 g");
  EXPECT_EQ(grid->tile(2).price, "0 g");
  ASSERT_TRUE(wait_until([&] { return m.pictures_pending() == 0; }));
  save_screenshot(w.get(), "market_armor");
}

TEST_F(MarketViewTest, ListThatCannotBeHadShowsItsTextAndNoTabs) {
  // With reachable false, the backend URL points at a port other than the test server's, so the
  // row's status, body and type play no part.
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string type;
    bool reachable;
    const char* text;
  };
  const Case cases[] = {
      {"backend unreachable", 200, "[]", "application/json", false, MARKET_FAILED},
      {"an HTML page", 200, "<!DOCTYPE html><html><body>Maintenance</body></html>", "text/html", true, MARKET_FAILED},
      {"a server error", 500, "[]", "application/json", true, MARKET_FAILED},
      {"an object", 200, R"({"items": []})", "application/json", true, MARKET_FAILED},
      {"an array of numbers", 200, "[1, 2]", "application/json", true, MARKET_FAILED},
      {"no items at all", 200, "[]", "application/json", true, MARKET_LOADING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer_items(c.status, c.body, c.type);
    // The answer and the backend URL are set before the window opens, and each row gets a new
    // window, so no list or failure from the row before can show.
    use_backend(c.reachable ? srv.url("/api") : "http://127.0.0.1:1/api");
    auto w = open_window();
    click(*w, w->main_view().market_entry());
    MarketView* m = w->find<MarketView>();
    // The empty array is the one row that counts as a good list: the state becomes Showing, yet
    // the grid keeps the loading text because there are no tiles to put in its place. The other
    // rows end in Failed.
    const MarketState want = c.text == MARKET_FAILED ? MarketState::Failed : MarketState::Showing;
    ASSERT_TRUE(wait_until([&] { return m->model().state() == want; }));
    EXPECT_EQ(m->grid()->status_text(), QString(c.text));
    EXPECT_EQ(m->grid()->tile_count(), 0u);
    EXPECT_TRUE(m->tab_labels().empty());
    EXPECT_TRUE(dialogs.calls.empty());  // no message box
    if (std::string(c.what) == "an HTML page") save_screenshot(w.get(), "market_failed");
  }
}

TEST_F(MarketViewTest, FailureTextStaysUntilALaterOpeningBringsTheTiles) {
  answer_items(503, "Service Unavailable", "text/plain");
  auto w = open_window();
  click(*w, w->main_view().market_entry());
  MarketView& m = *w->find<MarketView>();
  ASSERT_TRUE(wait_until([&] { return m.model().state() == MarketState::Failed; }));
  QTest::mouseClick(m.back_link(), Qt::LeftButton);

  // The default type makes the answer JSON again after the plain text one. The hold is set before
  // the click; otherwise the list could arrive before the loading state is checked.
  answer_items(200, sample_items);
  hold_items = true;
  click(*w, w->main_view().market_entry());
  EXPECT_EQ(m.model().state(), MarketState::Loading);
  // The failed opening was the first request, so 2 means the retry is now waiting in the handler.
  // A failed list is fetched again on opening, whereas a list that arrived is kept.
  ASSERT_TRUE(wait_until([&] { return items_started == 2; }));
  QApplication::processEvents();
  EXPECT_EQ(m.grid()->status_text(), MARKET_FAILED);  // not the loading text meanwhile
  hold_items = false;
  ASSERT_TRUE(wait_until([&] { return m.model().state() == MarketState::Showing; }));
  EXPECT_EQ(m.grid()->tile_count(), 12u);
  EXPECT_EQ(m.tab_labels().size(), 6u);
}

TEST_F(MarketViewTest, TwoThousandItemsOpenScrollAndSwitch) {
  // 1,999 items in one category with 20 distinct pictures, and one more category.
  Json list = Json::array();
  // Every 97th item, starting with item 0, gets the long name. i % 12 gives twelve picture paths,
  // even numbers as .png and odd ones as .jpg: blade_0.png, blade_1.jpg and so on up to
  // blade_11.jpg.
  for (int i = 0; i < 1999; ++i)
    list.push_back(
        {{"id", i},
         {"display_name", i % 97 == 0 ? "A name long enough to need a second line on its tile, " + std::to_string(i)
                                      : "Item " + std::to_string(i)},
         {"price", i * 1000},
         {"image", "/media/items/blade_" + std::to_string(i % 12) + (i % 12 % 2 ? ".jpg" : ".png")},
         {"category", {{"name", "armor"}}}});
  list.push_back({{"id", 5000}, {"display_name", "Lone Horse"}, {"price", 1}, {"category", {{"name", "horses"}}}});
  answer_items(200, list.dump());
  auto w = open_window();
  MarketView& m = open_market(*w);
  MarketGrid* grid = m.grid();
  EXPECT_EQ(texts_of(m.tab_labels()), (QStringList{"Armor (1999)", "Horses (1)"}));
  ASSERT_EQ(grid->tile_count(), 1999u);
  // Rows of five: 1995 tiles fill 399 rows and the last four, 1995 to 1998, make the 400th.
  EXPECT_EQ(grid->grid_layout().rows(), 400u);
  EXPECT_EQ(grid->tile(0).name_lines.size(), 2u);  // the long name wraps, its row grows
  // Tile 0 has a long name and so sets the height of the first row. Tile 5 starts the second row,
  // and none of the items 5 to 9 is a multiple of 97, so that row keeps the plain height.
  EXPECT_GT(grid->tile(0).rect.height(), grid->tile(5).rect.height());
  EXPECT_EQ(grid->tile(1998).price, "1,998,000 g");
  EXPECT_EQ(grid->height(), grid->grid_layout().height);
  // 167 of the items, 0, 12, 24 up to 1992, name this picture, and they share a single request.
  EXPECT_EQ(hits_of("/media/items/blade_0.png"), 1);  // one download per distinct picture
  const QImage top = save_screenshot(w.get(), "market_2000_top");

  // The scroll bar in the view's own colours, not the system's light bar: its track, and the
  // handle at the top of it.
  QScrollBar* bar = m.list_area()->verticalScrollBar();
  const QRect bar_rect(bar->mapTo(w.get(), QPoint(0, 0)), bar->size());
  EXPECT_EQ(bar_rect.width(), MARKET_SCROLL_WIDTH);
  EXPECT_EQ(pixel(top, QPoint(bar_rect.center().x(), bar_rect.bottom() - 1)), QColor(MARKET_SCROLL_TRACK));
  // At value 0 the handle starts at the top of the bar. Half its minimum length down is inside it
  // however short a long list makes it.
  EXPECT_EQ(pixel(top, QPoint(bar_rect.center().x(), bar_rect.top() + MARKET_SCROLL_HANDLE_MIN / 2)),
            QColor(MARKET_SCROLL_HANDLE));

  // The wheel: one notch down scrolls a tenth of the list area; up again scrolls back.
  EXPECT_EQ(bar->maximum(), grid->height() - m.list_area()->viewport()->height());
  // To the list area (a wheel over a tile reaches it the same way: tiles take no wheel).
  QWidget* area = m.list_area()->viewport();
  const QPoint inside = area->rect().center();
  auto wheel = [&](int delta) {
    // 120 units of angle delta are one wheel notch and a negative value scrolls down. sendEvent
    // delivers at once, so the bar's value can be read straight after the call.
    QWheelEvent event(inside, area->mapToGlobal(inside), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &event);
  };
  wheel(-120);
  EXPECT_EQ(bar->value(), m.list_area()->viewport()->height() / 10);
  wheel(120);
  EXPECT_EQ(bar->value(), 0);

  // The last row in sight, painted with its pictures.
  int paints = 0;
  // Counting starts before the jump to the end, so the wait below sees a paint that comes after
  // the callback was set.
  grid->on_painted = [&] { ++paints; };
  bar->setValue(bar->maximum());
  ASSERT_TRUE(wait_until([&] { return paints > 0; }));
  const QRect last = grid->tile(1998).rect;
  // Both rectangles are in the grid's coordinates. The visible region is the part the scroll area
  // leaves uncovered, so the whole last tile must lie within its bounds.
  EXPECT_TRUE(grid->visibleRegion().boundingRect().contains(last));
  EXPECT_FALSE(grid->tile(1998).picture.isEmpty());
  save_screenshot(w.get(), "market_2000_bottom");

  QTest::mouseClick(tab_named(m, "Horses"), Qt::LeftButton);
  EXPECT_EQ(grid->tile_count(), 1u);
  // The bar stood at its maximum before the switch, so 0 shows that a new tab starts at the top. A
  // single tile fits the area, hence the maximum of 0.
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->maximum(), 0);
  QTest::mouseClick(tab_named(m, "Armor"), Qt::LeftButton);
  EXPECT_EQ(grid->tile_count(), 1999u);
  EXPECT_FALSE(grid->tile(3).picture.isEmpty());
  // The callback refers to the local paint counter, so it is removed before that variable goes out
  // of scope; the window is destroyed after it and could otherwise still call it.
  grid->on_painted = nullptr;
}

}  // namespace
}  // namespace tarvsd::test
