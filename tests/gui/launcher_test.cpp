// The main window: its items, pointer rules, checkboxes, the path link, the background
// picture, switching views and the close handling.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

#include "core/app_environment.h"
#include "core/settings.h"
#include "gui/gui_support.h"
#include "support/temp_dir.h"
#include "window/colours.h"
#include "window/launcher_window.h"
#include "window/view.h"
#include "window/views/main_view.h"

namespace tarvsd::test {
namespace {

namespace fs = std::filesystem;

// A launcher whose settings, log and assets live in a temporary folder: bin/ is the
// launcher folder, so the folder itself is the asset root.
class LauncherTest : public ::testing::Test {
 protected:
  // Declared first because `env` reads its path: members are built in this order and destroyed in
  // reverse, so the environment ends while the folder object still exists.
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScriptedDialogs dialogs;

  // Runs after the members are built and before the test body, so bin/ is there before a test
  // stores a setting or opens a window.
  void SetUp() override { fs::create_directories(dir / "bin"); }

  // Makes the files of a game: an executable holding just the letters "MZ" and an empty
  // module.ini. The result is the path of the executable, not of the folder, so callers go through
  // `parent_path()` to reach the game folder.
  fs::path make_game(const std::string& folder, bool wse2 = false) {
    auto exe = write_file(dir / (folder + "/mb_warband.exe"), "MZ");
    write_file(dir / (folder + "/Modules/Native/module.ini"), "");
    if (wse2) write_file(dir / (folder + "/mb_warband_wse2.exe"), "MZ");
    return exe;
  }
  // Assigns one key on the settings object that `update_config` hands in. Tests call it before
  // `open()`, because the start of the window is when stored values are taken up.
  void set_setting(const std::string& key, const Json& value) {
    update_config([&](Json& s) { s[key] = value; });
  }
  std::unique_ptr<LauncherWindow> open() {
    auto w = open_launcher(dialogs);
    return w;
  }
  std::string log_text() { return read_file(app_environment().log_path()); }
};

// One table covers every text item of the main view. The game is stored before the window opens,
// so Play is gold here and not in its disabled colour.
TEST_F(LauncherTest, MainViewItemsStandWhereTheLayoutSays) {
  set_setting("warband_path", make_game("Warband").string());
  auto w = open();
  const MainView& m = w->main_view();
  // One expected item. `pos` is the scene position of the anchor corner, not always the top left,
  // and an empty `text` means the item exists but has nothing to say yet.
  struct Row {
    const char* name;
    CanvasText* item;
    QPointF pos;
    Anchor anchor;
    QString text;
    QColor colour;
    QStringList tags;
  };
  // The tags are compared as lists, so their order counts as well as their content.
  const Row rows[] = {
      {"play", m.play_entry(), {60, 190}, Anchor::TopLeft, "Play", GOLD, {"play", "mainview"}},
      {"website", m.website_entry(), {60, 274}, Anchor::TopLeft, "Visit the Website", GOLD, {"website", "mainview"}},
      {"market", m.market_entry(), {60, 318}, Anchor::TopLeft, "Marketplace", GOLD, {"market", "mainview"}},
      {"servers", m.servers_entry(), {60, 362}, Anchor::TopLeft, "Server Status", GOLD, {"servers", "mainview"}},
      {"online", m.online_indicator(), {350, 372}, Anchor::TopLeft, "", GREEN, {"mainview", "onlineind"}},
      {"modlink", m.module_link(), {60, 482}, Anchor::TopLeft, "", GREEN, {"mainview", "modlink"}},
      {"shaders",
       m.shaders_link(),
       {270, 482},
       Anchor::TopLeft,
       "Install shaders (optional)",
       BLUE,
       {"mainview", "shaderslink"}},
      {"banner", m.update_banner(), {60, 458}, Anchor::TopLeft, "", GREEN, {"mainview", "updbanner"}},
      {"status", w->status_line(), {60, 500}, Anchor::TopLeft, w->state().status_text(), PALE, {}},
      {"favfix",
       m.favourites_fix(),
       {1180, 517},
       Anchor::TopRight,
       "Fix Server List (Favorites)",
       FAV_FIX,
       {"mainview"}},
      {"favundo", m.favourites_undo(), {1180, 537}, Anchor::TopRight, "Undo Server List Fix", FAV_UNDO, {"mainview"}},
      {"version", m.launcher_version(), {1184, 12}, Anchor::TopRight, "Launcher v34", GOLD, {"mainview"}},
      {"modversion", m.module_version(), {1184, 30}, Anchor::TopRight, "", GOLD, {"mainview"}},
      {"browse", m.path_link(), {1180, 580}, Anchor::BottomRight, "Change Warband path...", PALE, {"browse"}},
      {"gamestart",
       m.game_start_link(),
       {420, 567},
       Anchor::TopLeft,
       "When the game starts: Keep the launcher open",
       PALE,
       {"mainview"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Ends the whole test on a missing item, since each check below dereferences the pointer.
    ASSERT_NE(r.item, nullptr);
    EXPECT_EQ(r.item->pos(), r.pos);
    EXPECT_EQ(r.item->anchor(), r.anchor);
    EXPECT_EQ(r.item->text(), r.text);
    EXPECT_EQ(r.item->fill(), r.colour);
    EXPECT_EQ(tags_of(r.item), r.tags);
    EXPECT_TRUE(r.item->isVisible());
    // Without text there is no drawn box whose corner could be compared, so the position check
    // above has to do.
    if (r.text.isEmpty()) continue;
    // The anchor point is the named corner of the drawn text.
    const QRectF box = r.item->sceneBoundingRect();
    // Example: "browse" is anchored at its bottom right at (1180, 580), so its text grows to the
    // left and upwards from there, and the corner to compare is the bottom right one.
    const QPointF corner = r.anchor == Anchor::TopLeft    ? box.topLeft()
                           : r.anchor == Anchor::TopRight ? box.topRight()
                                                          : box.bottomRight();
    EXPECT_EQ(corner, r.pos);
  }
  // Switched off in this build: never created.
  for (const char* gone : {"playmod", "download", "uninstlink"})
    EXPECT_TRUE(find_withtag(w->scene(), gone).empty()) << gone;
  // Stacking: the menu lies above the picture, the checkboxes above the status line.
  const auto order = w->scene()->items(Qt::AscendingOrder);
  // Ascending order lists the bottom item first, so a smaller index means drawn earlier and
  // covered by what comes later.
  EXPECT_LT(order.indexOf(w->main_view().play_entry()), order.indexOf(w->status_line()));
  EXPECT_LT(order.indexOf(w->status_line()), order.indexOf(w->main_view().presence_box()));
  EXPECT_LT(order.indexOf(w->main_view().auto_update_box()), order.indexOf(w->main_view().path_link()));
  // QFontInfo tells which font is really in use, whereas the QFont itself would only repeat the
  // family asked for. A substitute for a font that failed to load is noticed this way.
  EXPECT_EQ(QFontInfo(w->fonts().menu).family(), "Playfair Display SC");
  EXPECT_EQ(w->fonts().menu.pointSize(), 28);
  EXPECT_TRUE(w->fonts().menu.bold());
  EXPECT_EQ(w->fonts().status.pointSize(), 9);
  EXPECT_EQ(w->windowTitle(), "Tarvesh Drovane");
  EXPECT_EQ(w->size(), QSize(1200, 600));
  // Equal minimum and maximum sizes keep the player from resizing the window, which the fixed item
  // positions rely on.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());

  ASSERT_NE(w->main_view().presence_box(), nullptr);
  EXPECT_EQ(w->main_view().presence_box()->pos(), QPointF(60, 542));
  EXPECT_EQ(w->main_view().auto_update_box()->pos(), QPointF(60, 567));
  EXPECT_EQ(w->main_view().presence_box()->text(), "Push Discord Rich Presence while playing");
  EXPECT_EQ(w->main_view().auto_update_box()->text(), "Check automatically for updates");
  // `make_game` was called without its second argument, so there is no WSE2 executable and the box
  // is not created at all, rather than hidden.
  EXPECT_EQ(w->main_view().wse2_box(), nullptr);
  save_screenshot(w.get(), "main_view_game_found");
}

// With no path stored and no game made, the start ends in the "not found" state. Play must then
// stay inert while the other entries keep working.
TEST_F(LauncherTest, NoGameFoundShowsHintAndPlayIgnoresThePointer) {
  auto w = open();
  EXPECT_FALSE(w->state().warband_path());
  EXPECT_EQ(w->state().status_text().toStdString(),
            "Warband not found.\nClick 'Change Warband path...' below and select the folder where it is installed.");
  EXPECT_FALSE(w->state().btn_enabled());
  EXPECT_EQ(w->main_view().play_entry()->fill(), PLAY_DISABLED);
  // The hint is wrapped at 520 px.
  const QRectF status = w->status_line()->boundingRect();
  EXPECT_LE(status.width(), 520);
  // The text has one line break of its own, and its second sentence is too long for 520 px, so at
  // least three lines are needed. Fewer would mean that the wrapping is off.
  EXPECT_GE(status.height(), 3 * QFontMetrics(w->fonts().status).lineSpacing());
  save_screenshot(w.get(), "main_view_no_game");

  hover(*w, w->main_view().play_entry());
  EXPECT_EQ(w->main_view().play_entry()->fill(), PLAY_DISABLED);
  EXPECT_EQ(canvas_cursor(*w), Qt::ArrowCursor);
  click(*w, w->main_view().play_entry());
  // A click that Play accepts stores a module name here, as the next test shows, so the empty
  // string proves that the click was ignored.
  EXPECT_EQ(w->state().play_module(), "") << "a disabled Play starts nothing";
  // Every other entry still answers.
  hover(*w, w->main_view().market_entry());
  EXPECT_EQ(w->main_view().market_entry()->fill(), HOVER_WHITE);
  EXPECT_EQ(canvas_cursor(*w), Qt::PointingHandCursor);
  unhover(*w);
  EXPECT_EQ(w->main_view().market_entry()->fill(), GOLD);
  EXPECT_EQ(canvas_cursor(*w), Qt::ArrowCursor);
}

TEST_F(LauncherTest, EnabledPlayHoversWhiteAndClickChoosesTheModule) {
  const auto exe = make_game("Warband");
  set_setting("warband_path", exe.string());
  // The executable must still exist at this point, because Play is enabled by what the start
  // finds. Only after that is it removed.
  auto w = open();
  fs::remove(exe);  // the click then stops at the play sequence's first check
  ASSERT_TRUE(w->state().btn_enabled());
  EXPECT_EQ(w->main_view().play_entry()->fill(), GOLD);
  hover(*w, w->main_view().play_entry());
  EXPECT_EQ(w->main_view().play_entry()->fill(), HOVER_WHITE);
  EXPECT_EQ(canvas_cursor(*w), Qt::PointingHandCursor);
  unhover(*w);
  EXPECT_EQ(w->main_view().play_entry()->fill(), GOLD);
  EXPECT_EQ(canvas_cursor(*w), Qt::ArrowCursor);
  click(*w, w->main_view().play_entry());
  // The name is stored although the executable is gone, so it shows that the click was taken
  // without any game being started.
  EXPECT_EQ(w->state().play_module(), "Tarvesh Drovane");

  // Hover colours differ by kind: a menu entry goes from gold to white, this link from pale to
  // gold.
  hover(*w, w->main_view().path_link());
  EXPECT_EQ(w->main_view().path_link()->fill(), GOLD);
  EXPECT_EQ(canvas_cursor(*w), Qt::PointingHandCursor);
  unhover(*w);
  EXPECT_EQ(w->main_view().path_link()->fill(), PALE);
}

// A path of up to 55 characters is shown whole; a longer one becomes "..." and its last 52
// characters, which is 55 again. `p55` is one slash and 54 letters and stays, while `p56` loses
// its first 4 characters.
TEST_F(LauncherTest, LongPathsAreShortenedToTheirLast52Characters) {
  auto w = open();
  const std::string p55 = "/" + std::string(54, 'a');
  const std::string p56 = "/b" + std::string(54, 'a');
  // U+1F600 is one character (two UTF-16 units, four UTF-8 bytes).
  const std::string face = "\xF0\x9F\x98\x80";
  // 55 characters but 56 UTF-16 units, so counting units would shorten it by mistake.
  const std::string wide55 = "/" + face + std::string(53, 'a');
  // 1 + 3 + 1 + 51 = 56 characters, so the cut falls right before the face. Counting the last 52
  // UTF-16 units instead would split its surrogate pair.
  const std::string wide56 = "/" + std::string(3, 'b') + face + std::string(51, 'a');
  struct Case {
    std::string path, shown;
  } cases[] = {
      {p55, p55}, {p56, "..." + p56.substr(4)}, {wide55, wide55}, {wide56, "..." + face + std::string(51, 'a')}};
  for (const auto& c : cases) {
    // The path is put into the state directly and no such file exists. `refresh_status` then
    // builds the text and enables Play from the state alone.
    w->state().set_warband_path(fs::path(c.path));
    w->state().refresh_status();
    EXPECT_EQ(w->state().status_text().toStdString(), "Warband detected:\n" + c.shown);
    EXPECT_EQ(w->status_line()->text(), w->state().status_text());
    EXPECT_TRUE(w->state().btn_enabled());
    EXPECT_EQ(w->main_view().play_entry()->fill(), GOLD);
  }
}

// Each click on the link is driven by the scripted answers, and the recorded calls show which
// dialogs came and in what order. The answers are filled in before the click, as the dialogs ask
// for them while it is handled.
TEST_F(LauncherTest, PathLinkCancelRetryAndSuccess) {
  auto w = open();
  const auto game = make_game("Games/Warband", /*wse2=*/true);
  const fs::path empty_folder = dir / "nothing";
  fs::create_directories(empty_folder);

  // Cancelled at once: nothing changes.
  click(*w, w->main_view().path_link());
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "pick_folder");
  EXPECT_FALSE(w->state().warband_path());

  // A folder without the game, then Cancel on the question: still nothing saved.
  dialogs.calls.clear();
  // One wrong folder and one "Cancel": two calls in all, since the picker must not open again
  // after the question is declined.
  dialogs.folder_answers = {empty_folder};
  dialogs.retry_answers = {false};
  click(*w, w->main_view().path_link());
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[1].kind, "retry_cancel");
  EXPECT_EQ(dialogs.calls[1].title, "Warband was not found there");
  EXPECT_FALSE(w->state().warband_path());
  EXPECT_FALSE(load_config().contains("warband_path"));

  // Wrong folder, Retry, the game folder: saved, shown, Play enabled.
  dialogs.calls.clear();
  dialogs.folder_answers = {empty_folder, game.parent_path()};
  dialogs.retry_answers = {true};
  click(*w, w->main_view().path_link());
  ASSERT_EQ(dialogs.calls.size(), 3u);
  EXPECT_EQ(dialogs.calls[2].message, empty_folder.string()) << "the retry opens where the player was";
  ASSERT_TRUE(w->state().warband_path());
  EXPECT_EQ(*w->state().warband_path(), game);
  // The player picks a folder, but what is stored is the path of the executable found in it.
  EXPECT_EQ(load_config().value("warband_path", ""), game.string());
  EXPECT_TRUE(w->state().btn_enabled());
  EXPECT_EQ(w->main_view().play_entry()->fill(), GOLD);
  EXPECT_TRUE(w->state().status_text().startsWith("Warband detected:\n"));
  // What was found at start stays: no WSE2 checkbox appears, no background is loaded.
  EXPECT_EQ(w->main_view().wse2_box(), nullptr);
  // This game does have a WSE2 executable, so the missing box comes from the choice being made
  // after the start, not from a missing file.
  EXPECT_FALSE(w->state().wse2_exe());
  // Without this wait, a null background could just mean that the picture is still on its way.
  ASSERT_TRUE(wait_for_pictures(*w));
  EXPECT_EQ(w->background_item(), nullptr);
}

// The first case stores true without the executable: the stored wish alone must neither create the
// box nor count as enabled. The second has the executable but no stored value, which means
// unticked.
TEST_F(LauncherTest, Wse2CheckboxOnlyWhenFoundAndStoredOnToggle) {
  struct Case {
    bool wse2_present;
    Json stored;
    bool box_expected;
    bool ticked;
  } cases[] = {
      {false, true, false, false},
      {true, nullptr, true, false},
      {true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.wse2_present) + " " + c.stored.dump());
    // A new folder for each case, so that no WSE2 executable of another case can be found.
    TempDir game_dir;
    auto exe = write_file(game_dir / "mb_warband.exe", "MZ");
    if (c.wse2_present) write_file(game_dir / "WSE2/mb_warband_wse2.exe", "MZ");
    update_config([&](Json& s) {
      s["warband_path"] = exe.string();
      // A null stands for "no such key". It has to be erased, because the settings file is shared
      // by all the cases and still holds the value of the one before.
      if (c.stored.is_null()) s.erase("use_wse2");
      else s["use_wse2"] = c.stored;
    });
    auto w = open();
    ASSERT_EQ(w->main_view().wse2_box() != nullptr, c.box_expected);
    EXPECT_EQ(w->state().use_wse2_enabled(), c.ticked);
    if (!w->main_view().wse2_box()) continue;
    EXPECT_EQ(w->main_view().wse2_box()->pos(), QPointF(420, 542));
    EXPECT_EQ(w->main_view().wse2_box()->text(), "Launch with WSE2 (detected)");
    if (c.ticked) save_screenshot(w.get(), "main_view_wse2");
    click(*w, w->main_view().wse2_box());
    EXPECT_EQ(load_config()["use_wse2"], !c.ticked);
    // The log writes the new value, not the old one: a box that was ticked gives "use_wse2 =
    // False" and the path in brackets. The path is different in each case, so a line left by an
    // earlier case cannot match.
    const std::string line = std::string("use_wse2 = ") + (c.ticked ? "False" : "True") + " (" +
                             (game_dir / "WSE2/mb_warband_wse2.exe").string() + ")";
    EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
  }
}

TEST_F(LauncherTest, PresenceTickedAtEveryStartAutoUpdateStored) {
  set_setting("auto_update", false);
  {
    // The inner block destroys this window before the next one opens, so the second start can know
    // only what was stored.
    auto w = open();
    EXPECT_TRUE(w->state().presence_enabled());
    EXPECT_FALSE(w->state().auto_update_enabled());
    // A press dragged off the box before its release, and a right click, leave it as it was.
    auto* viewport = w->canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, centre_of(*w, w->main_view().presence_box()));
    // The release lands away from the box. A toggle needs both press and release on it, so the
    // player can still change their mind.
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(600, 100));
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, centre_of(*w, w->main_view().presence_box()));
    QApplication::processEvents();
    EXPECT_TRUE(w->state().presence_enabled());
    EXPECT_TRUE(w->main_view().presence_box()->is_checked());
    click(*w, w->main_view().presence_box());
    click(*w, w->main_view().auto_update_box());
    EXPECT_FALSE(w->state().presence_enabled());
    EXPECT_EQ(load_config()["auto_update"], true);
    EXPECT_FALSE(load_config().contains("presence")) << "presence is not stored";
    w->close();
  }
  auto again = open();
  // Presence was unticked in the last run and is on again, while the automatic update, switched on
  // by the click, was kept.
  EXPECT_TRUE(again->state().presence_enabled());
  EXPECT_TRUE(again->state().auto_update_enabled());
}

// Stands in for a view that takes the main view's place (server status, marketplace).
class PanelView : public View {
 public:
  // Set by nothing but the two overrides below, so it tells whether the window called them.
  bool shown = false;
  void show() override { shown = true; }
  void hide() override { shown = false; }
};

TEST_F(LauncherTest, ViewsTakeTheMainViewsPlaceExceptWhileBusy) {
  auto w = open();
  const MainView& m = w->main_view();
  // Takes one item of each kind (entry, link, box) and the status line, which belongs to the
  // window and not to the main view.
  auto main_shown = [&] {
    return m.play_entry()->isVisible() && m.path_link()->isVisible() && m.presence_box()->isVisible() &&
           w->status_line()->isVisible();
  };
  PanelView panel;
  w->state().set_busy(true);
  // A refusal must come before anything is switched: the panel is not shown and the main view
  // keeps its items.
  EXPECT_FALSE(w->open_view(panel));
  EXPECT_FALSE(panel.shown);
  EXPECT_TRUE(main_shown());

  w->state().set_busy(false);
  ASSERT_TRUE(w->open_view(panel));
  EXPECT_TRUE(panel.shown);
  EXPECT_EQ(&w->current_view(), &panel);
  EXPECT_FALSE(m.play_entry()->isVisible());
  EXPECT_FALSE(m.path_link()->isVisible());
  EXPECT_FALSE(m.presence_box()->isVisible());
  EXPECT_FALSE(w->status_line()->isVisible());

  w->state().set_busy(true);
  EXPECT_FALSE(w->show_main_view());
  EXPECT_FALSE(m.play_entry()->isVisible()) << "Back does not return while a task runs";
  w->state().set_busy(false);
  EXPECT_TRUE(w->show_main_view());
  EXPECT_FALSE(panel.shown);
  EXPECT_TRUE(main_shown());

  // A view closing itself gives the canvas back also while a task runs.
  ASSERT_TRUE(w->open_view(panel));
  w->state().set_busy(true);
  // Unlike `show_main_view`, this does not ask whether a task is running. A view that closes
  // itself would otherwise leave the canvas without a view.
  w->close_view(panel);
  EXPECT_FALSE(panel.shown);
  EXPECT_TRUE(main_shown());
}

TEST_F(LauncherTest, BackgroundFromTheGamesTextureDarkened) {
  // Left half red, right half blue: a mirrored or channel-swapped picture shows. The folder
  // name has letters outside any ANSI code page, as a player's user folder may.
  const auto exe = make_game("Wärband Zoë ☃");
  fs::create_directories(exe.parent_path() / "Modules/Native/Textures");
  fs::copy_file(fs::path(TARVSD_TEST_DATA) / "menu_two_halves.dds",
                exe.parent_path() / "Modules/Native/Textures/main_menu_nord.dds");
  set_setting("warband_path", exe.string());
  // Opens a launcher of its own and returns a copy of the picture that outlives it. Since it
  // returns a value, the fatal ASSERT macros cannot be used inside, hence the explicit check and
  // the empty image, which the size check outside then catches.
  auto background_of = [this] {
    auto w = open();
    EXPECT_TRUE(wait_for_pictures(*w));
    EXPECT_NE(w->background_item(), nullptr);
    if (!w->background_item()) return QImage();
    EXPECT_EQ(w->background_item()->pos(), QPointF(0, 0));
    EXPECT_EQ(w->scene()->items(Qt::AscendingOrder).front(), w->background_item()) << "drawn first, under everything";
    return w->background_item()->pixmap().toImage().convertToFormat(QImage::Format_RGBA8888);
  };
  const QImage bg = background_of();
  ASSERT_EQ(bg.size(), QSize(1200, 600));
  // One step of tolerance per channel allows for rounding: 206 * 175 / 255 is 141.4 and is
  // compared with 141. The alpha must be exactly 255, as the darkening is already mixed in.
  auto near = [](QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) <= 1 && std::abs(c.green() - g) <= 1 && std::abs(c.blue() - b) <= 1 &&
           c.alpha() == 255;
  };
  // (206, 40, 41) and (0, 0, 255) under black of alpha 80: each channel times 175/255.
  EXPECT_TRUE(near(bg.pixelColor(100, 300), 141, 27, 28)) << bg.pixelColor(100, 300).name().toStdString();
  EXPECT_TRUE(near(bg.pixelColor(1100, 300), 0, 0, 175)) << bg.pixelColor(1100, 300).name().toStdString();
  // The next start shows the same picture, kept in the settings folder.
  EXPECT_TRUE(fs::exists(dir / "bin/tarvsd_menu_bg_cache.bin"));
  EXPECT_EQ(background_of(), bg);
}

TEST_F(LauncherTest, UndecodableTextureFallsBackToOwnPictureElseBlack) {
  const auto exe = make_game("Warband");
  write_file(exe.parent_path() / "Modules/Native/Textures/main_menu_nord.dds", "not a texture");
  set_setting("warband_path", exe.string());
  {
    auto w = open();
    // Only after this wait does a null background mean "none could be made" rather than "not there
    // yet".
    ASSERT_TRUE(wait_for_pictures(*w));
    EXPECT_EQ(w->background_item(), nullptr);
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(shot.pixelColor(700, 100), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(1199, 599), QColor(Qt::black));
  }
  // The launcher's own picture, staged beside it.
  fs::create_directories(dir / "bin/bundled_assets");
  fs::copy_file(fs::path(TARVSD_ASSETS_DIR) / "menu_bg.png", dir / "bin/bundled_assets/menu_bg.png",
                fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(TARVSD_ASSETS_DIR) / "t_logo.ico", dir / "bin/bundled_assets/t_logo.ico");
  // The broken texture is still in place, so this second start has to pass over it again before it
  // takes the launcher's own picture.
  auto w = open();
  ASSERT_TRUE(wait_for_pictures(*w));
  ASSERT_NE(w->background_item(), nullptr);
  EXPECT_NE(w->grab().toImage().pixelColor(300, 300), QColor(Qt::black));
  EXPECT_FALSE(w->windowIcon().isNull());
  save_screenshot(w.get(), "main_view_own_background");
}

}  // namespace
}  // namespace tarvsd::test
