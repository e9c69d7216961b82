// The main window: its items, pointer rules, checkboxes, the path link, the background
// picture and the close handling.
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGraphicsProxyWidget>

#include <gtest/gtest.h>

#include "core/app_environment.h"
#include "core/settings.h"
#include "gui/gui_support.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "window/launcher.h"
#include "window/ui_thread.h"

namespace tarvsd::test {
namespace {

namespace fs = std::filesystem;

// A launcher whose settings, log and assets live in a temporary folder: bin/ is the
// launcher folder, so the folder itself is the asset root.
class LauncherTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScriptedDialogs dialogs;

  void SetUp() override { fs::create_directories(dir / "bin"); }

  fs::path make_game(const std::string& folder, bool wse2 = false) {
    auto exe = write_file(dir / (folder + "/mb_warband.exe"), "MZ");
    write_file(dir / (folder + "/Modules/Native/module.ini"), "");
    if (wse2) write_file(dir / (folder + "/mb_warband_wse2.exe"), "MZ");
    return exe;
  }
  void set_setting(const std::string& key, const Json& value) {
    update_config([&](Json& s) { s[key] = value; });
  }
  std::unique_ptr<Launcher> open() {
    auto w = std::make_unique<Launcher>(dialogs);
    w->show();
    QApplication::processEvents();
    return w;
  }
  std::string log_text() { return read_file(app_environment().log_path()); }
};

QGraphicsProxyWidget* proxy_of(QCheckBox* box) { return box ? box->graphicsProxyWidget() : nullptr; }

TEST_F(LauncherTest, MainViewItemsStandWhereTheLayoutSays) {
  set_setting("warband_path", make_game("Warband").string());
  auto w = open();
  struct Row {
    const char* name;
    CanvasText* item;
    QPointF pos;
    Anchor anchor;
    QString text;
    QColor colour;
    QStringList tags;
  };
  const Row rows[] = {
      {"play", w->play_item, {60, 190}, Anchor::TopLeft, "Play", GOLD, {"play", "mainview"}},
      {"website", w->website_item, {60, 274}, Anchor::TopLeft, "Visit the Website", GOLD, {"website", "mainview"}},
      {"market", w->market_item, {60, 318}, Anchor::TopLeft, "Marketplace", GOLD, {"market", "mainview"}},
      {"servers", w->servers_item, {60, 362}, Anchor::TopLeft, "Server Status", GOLD, {"servers", "mainview"}},
      {"online", w->online_indicator, {350, 372}, Anchor::TopLeft, "", GREEN, {"mainview", "onlineind"}},
      {"modlink", w->modlink_item, {60, 482}, Anchor::TopLeft, "", GREEN, {"mainview", "modlink"}},
      {"shaders",
       w->shaderslink_item,
       {270, 482},
       Anchor::TopLeft,
       "Install shaders (optional)",
       BLUE,
       {"mainview", "shaderslink"}},
      {"banner", w->update_banner, {60, 458}, Anchor::TopLeft, "", GREEN, {"mainview", "updbanner"}},
      {"status", w->status_item, {60, 500}, Anchor::TopLeft, w->status_text(), PALE, {}},
      {"favfix", w->favfix_item, {1180, 517}, Anchor::TopRight, "Fix Server List (Favorites)", FAV_FIX, {"mainview"}},
      {"favundo", w->favundo_item, {1180, 537}, Anchor::TopRight, "Undo Server List Fix", FAV_UNDO, {"mainview"}},
      {"version", w->version_item, {1184, 12}, Anchor::TopRight, "Launcher v34", GOLD, {"mainview"}},
      {"modversion", w->module_version_item, {1184, 30}, Anchor::TopRight, "", GOLD, {"mainview"}},
      {"browse", w->browse_item, {1180, 580}, Anchor::BottomRight, "Change Warband path...", PALE, {"browse"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(r.item, nullptr);
    EXPECT_EQ(r.item->pos(), r.pos);
    EXPECT_EQ(r.item->anchor(), r.anchor);
    EXPECT_EQ(r.item->text(), r.text);
    EXPECT_EQ(r.item->fill(), r.colour);
    EXPECT_EQ(tags_of(r.item), r.tags);
    EXPECT_TRUE(r.item->isVisible());
    if (r.text.isEmpty()) continue;
    // The anchor point is the named corner of the drawn text.
    const QRectF box = r.item->sceneBoundingRect();
    const QPointF corner = r.anchor == Anchor::TopLeft    ? box.topLeft()
                           : r.anchor == Anchor::TopRight ? box.topRight()
                                                          : box.bottomRight();
    EXPECT_EQ(corner, r.pos);
  }
  // Created and removed again: never shown.
  for (const char* gone : {"playmod", "download", "uninstlink"})
    EXPECT_TRUE(find_withtag(w->scene, gone).empty()) << gone;
  // Creation order is stacking order: the menu lies above the picture, the checkboxes above the status line.
  const auto order = w->scene->items(Qt::AscendingOrder);
  EXPECT_LT(order.indexOf(w->play_item), order.indexOf(w->status_item));
  EXPECT_LT(order.indexOf(w->status_item), order.indexOf(proxy_of(w->presence_cb)));
  EXPECT_LT(order.indexOf(proxy_of(w->auto_update_cb)), order.indexOf(w->browse_item));
  EXPECT_EQ(w->fonts().menu.family(), "Playfair Display SC");
  EXPECT_EQ(w->fonts().menu.pointSize(), 28);
  EXPECT_TRUE(w->fonts().menu.bold());
  EXPECT_EQ(w->fonts().status.pointSize(), 9);
  EXPECT_EQ(w->windowTitle(), "Tarvesh Drovane");
  EXPECT_EQ(w->size(), QSize(1200, 600));
  EXPECT_EQ(w->minimumSize(), w->maximumSize());

  ASSERT_NE(w->presence_cb, nullptr);
  EXPECT_EQ(proxy_of(w->presence_cb)->pos(), QPointF(60, 542));
  EXPECT_EQ(proxy_of(w->auto_update_cb)->pos(), QPointF(60, 567));
  EXPECT_EQ(w->presence_cb->text(), "Push Discord Rich Presence while playing");
  EXPECT_EQ(w->auto_update_cb->text(), "Check automatically for updates");
  EXPECT_EQ(w->wse2_cb, nullptr);
  save_screenshot(w.get(), "main_view_game_found");
}

TEST_F(LauncherTest, NoGameFoundShowsHintAndPlayIgnoresThePointer) {
  auto w = open();
  EXPECT_FALSE(w->warband_path);
  EXPECT_EQ(w->status_text().toStdString(),
            "Warband not found.\nClick 'Change Warband path...' below and select the folder where it is installed.");
  EXPECT_FALSE(w->btn_enabled);
  EXPECT_EQ(w->play_item->fill(), PLAY_DISABLED);
  // The hint is wrapped at 520 px.
  const QRectF status = w->status_item->boundingRect();
  EXPECT_LE(status.width(), 520);
  EXPECT_GE(status.height(), 3 * QFontMetrics(w->fonts().status).lineSpacing());
  save_screenshot(w.get(), "main_view_no_game");

  hover(*w, w->play_item);
  EXPECT_EQ(w->play_item->fill(), PLAY_DISABLED);
  EXPECT_EQ(canvas_cursor(*w), Qt::ArrowCursor);
  click(*w, w->play_item);
  EXPECT_EQ(w->play_module, "") << "a disabled Play starts nothing";
  // Every other entry still answers.
  hover(*w, w->market_item);
  EXPECT_EQ(w->market_item->fill(), HOVER_WHITE);
  EXPECT_EQ(canvas_cursor(*w), Qt::PointingHandCursor);
  unhover(*w);
  EXPECT_EQ(w->market_item->fill(), GOLD);
  EXPECT_EQ(canvas_cursor(*w), Qt::ArrowCursor);
}

TEST_F(LauncherTest, EnabledPlayHoversWhiteAndClickChoosesTheModule) {
  const auto exe = make_game("Warband");
  set_setting("warband_path", exe.string());
  auto w = open();
  fs::remove(exe);  // the click then stops at the play sequence's first check
  ASSERT_TRUE(w->btn_enabled);
  EXPECT_EQ(w->play_item->fill(), GOLD);
  hover(*w, w->play_item);
  EXPECT_EQ(w->play_item->fill(), HOVER_WHITE);
  EXPECT_EQ(canvas_cursor(*w), Qt::PointingHandCursor);
  unhover(*w);
  EXPECT_EQ(w->play_item->fill(), GOLD);
  EXPECT_EQ(canvas_cursor(*w), Qt::ArrowCursor);
  click(*w, w->play_item);
  EXPECT_EQ(w->play_module, "Tarvesh Drovane");

  hover(*w, w->browse_item);
  EXPECT_EQ(w->browse_item->fill(), GOLD);
  EXPECT_EQ(canvas_cursor(*w), Qt::PointingHandCursor);
  unhover(*w);
  EXPECT_EQ(w->browse_item->fill(), PALE);
}

TEST_F(LauncherTest, LongPathsAreShortenedToTheirLast52Characters) {
  auto w = open();
  const std::string p55 = "/" + std::string(54, 'a');
  const std::string p56 = "/b" + std::string(54, 'a');
  struct Case {
    std::string path, shown;
  } cases[] = {{p55, p55}, {p56, "..." + p56.substr(4)}};
  for (const auto& c : cases) {
    w->warband_path = fs::path(c.path);
    w->refresh_status();
    EXPECT_EQ(w->status_text().toStdString(), "Warband detected:\n" + c.shown);
    EXPECT_EQ(w->status_item->text(), w->status_text());
    EXPECT_TRUE(w->btn_enabled);
    EXPECT_EQ(w->play_item->fill(), GOLD);
  }
}

TEST_F(LauncherTest, PathLinkCancelRetryAndSuccess) {
  auto w = open();
  const auto game = make_game("Games/Warband", /*wse2=*/true);
  const fs::path empty_folder = dir / "nothing";
  fs::create_directories(empty_folder);

  // Cancelled at once: nothing changes.
  click(*w, w->browse_item);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "pick_folder");
  EXPECT_FALSE(w->warband_path);

  // A folder without the game, then Cancel on the question: still nothing saved.
  dialogs.calls.clear();
  dialogs.folder_answers = {empty_folder};
  dialogs.retry_answers = {false};
  click(*w, w->browse_item);
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[1].kind, "retry_cancel");
  EXPECT_EQ(dialogs.calls[1].title, "Warband was not found there");
  EXPECT_FALSE(w->warband_path);
  EXPECT_FALSE(load_config().contains("warband_path"));

  // Wrong folder, Retry, the game folder: saved, shown, Play enabled.
  dialogs.calls.clear();
  dialogs.folder_answers = {empty_folder, game.parent_path()};
  dialogs.retry_answers = {true};
  click(*w, w->browse_item);
  ASSERT_EQ(dialogs.calls.size(), 3u);
  EXPECT_EQ(dialogs.calls[2].message, empty_folder.string()) << "the retry opens where the player was";
  ASSERT_TRUE(w->warband_path);
  EXPECT_EQ(*w->warband_path, game);
  EXPECT_EQ(load_config().value("warband_path", ""), game.string());
  EXPECT_TRUE(w->btn_enabled);
  EXPECT_EQ(w->play_item->fill(), GOLD);
  EXPECT_TRUE(w->status_text().startsWith("Warband detected:\n"));
  // What was found at start stays: no WSE2 checkbox appears, no background is loaded.
  EXPECT_EQ(w->wse2_cb, nullptr);
  EXPECT_FALSE(w->wse2_exe);
  EXPECT_EQ(w->background_item, nullptr);
}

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
    TempDir game_dir;
    auto exe = write_file(game_dir / "mb_warband.exe", "MZ");
    if (c.wse2_present) write_file(game_dir / "WSE2/mb_warband_wse2.exe", "MZ");
    update_config([&](Json& s) {
      s["warband_path"] = exe.string();
      if (c.stored.is_null()) s.erase("use_wse2");
      else s["use_wse2"] = c.stored;
    });
    auto w = open();
    ASSERT_EQ(w->wse2_cb != nullptr, c.box_expected);
    EXPECT_EQ(w->use_wse2_enabled(), c.ticked);
    if (!w->wse2_cb) continue;
    EXPECT_EQ(proxy_of(w->wse2_cb)->pos(), QPointF(420, 542));
    EXPECT_EQ(w->wse2_cb->text(), "Launch with WSE2 (detected)");
    if (c.ticked) save_screenshot(w.get(), "main_view_wse2");
    click_widget(*w, w->wse2_cb);
    EXPECT_EQ(load_config()["use_wse2"], !c.ticked);
    const std::string line = std::string("use_wse2 = ") + (c.ticked ? "False" : "True") + " (" +
                             (game_dir / "WSE2/mb_warband_wse2.exe").string() + ")";
    EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
  }
}

TEST_F(LauncherTest, PresenceTickedAtEveryStartAutoUpdateStored) {
  set_setting("auto_update", false);
  {
    auto w = open();
    EXPECT_TRUE(w->presence_enabled());
    EXPECT_FALSE(w->auto_update_enabled());
    click_widget(*w, w->presence_cb);
    click_widget(*w, w->auto_update_cb);
    EXPECT_FALSE(w->presence_enabled());
    EXPECT_EQ(load_config()["auto_update"], true);
    EXPECT_FALSE(load_config().contains("presence")) << "presence is not stored";
    w->close();
  }
  auto again = open();
  EXPECT_TRUE(again->presence_enabled());
  EXPECT_TRUE(again->auto_update_enabled());
}

TEST_F(LauncherTest, BusyKeepsTheOtherViewsAway) {
  auto w = open();
  int opened = 0;
  w->busy = true;
  w->open_view([&] { ++opened; });
  set_tag_visible(w->scene, "mainview", false);
  w->status_item->hide();
  w->show_main_view();
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(w->play_item->isVisible()) << "Back does not return while a task runs";

  w->busy = false;
  w->open_view([&] { ++opened; });
  w->show_main_view();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(w->play_item->isVisible());
  EXPECT_TRUE(w->status_item->isVisible());
  EXPECT_TRUE(w->presence_cb->isVisible());
}

TEST_F(LauncherTest, BackgroundFromTheGamesTextureDarkened) {
  // Left half red, right half blue: a mirrored or channel-swapped picture shows.
  const auto exe = make_game("Warband");
  fs::create_directories(exe.parent_path() / "Modules/Native/Textures");
  fs::copy_file(fs::path(TARVSD_TEST_DATA) / "menu_two_halves.dds",
                exe.parent_path() / "Modules/Native/Textures/main_menu_nord.dds");
  set_setting("warband_path", exe.string());
  auto w = open();
  ASSERT_NE(w->background_item, nullptr);
  const QImage bg = w->background_item->pixmap().toImage().convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(bg.size(), QSize(1200, 600));
  auto near = [](QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) <= 1 && std::abs(c.green() - g) <= 1 && std::abs(c.blue() - b) <= 1 &&
           c.alpha() == 255;
  };
  // (206, 40, 41) and (0, 0, 255) under black of alpha 80: each channel times 175/255.
  EXPECT_TRUE(near(bg.pixelColor(100, 300), 141, 27, 28)) << bg.pixelColor(100, 300).name().toStdString();
  EXPECT_TRUE(near(bg.pixelColor(1100, 300), 0, 0, 175)) << bg.pixelColor(1100, 300).name().toStdString();
  EXPECT_EQ(w->background_item->pos(), QPointF(0, 0));
  EXPECT_EQ(w->scene->items(Qt::AscendingOrder).front(), w->background_item) << "drawn first, under everything";
}

TEST_F(LauncherTest, UndecodableTextureFallsBackToOwnPictureElseBlack) {
  const auto exe = make_game("Warband");
  write_file(exe.parent_path() / "Modules/Native/Textures/main_menu_nord.dds", "not a texture");
  set_setting("warband_path", exe.string());
  {
    auto w = open();
    EXPECT_EQ(w->background_item, nullptr);
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(shot.pixelColor(700, 100), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(1199, 599), QColor(Qt::black));
  }
  // The launcher's own picture, staged beside it.
  fs::create_directories(dir / "bin/bundled_assets");
  fs::copy_file(fs::path(TARVSD_ASSETS_DIR) / "menu_bg.png", dir / "bin/bundled_assets/menu_bg.png",
                fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(TARVSD_ASSETS_DIR) / "t_logo.ico", dir / "bin/bundled_assets/t_logo.ico");
  auto w = open();
  ASSERT_NE(w->background_item, nullptr);
  EXPECT_NE(w->grab().toImage().pixelColor(300, 300), QColor(Qt::black));
  EXPECT_FALSE(w->windowIcon().isNull());
  save_screenshot(w.get(), "main_view_own_background");
}

TEST_F(LauncherTest, CloseEndsThePresenceChildAndLeavesTheGame) {
  auto w = open();
  platform::ProcessOptions opt;
  opt.program = "/bin/sleep";
  opt.args = {"30"};
  w->presence_proc = platform::Process::start(opt);
  w->warband_proc = platform::Process::start(opt);
  w->close();
  EXPECT_TRUE(w->closing);
  EXPECT_TRUE(w->presence_proc->wait_for(std::chrono::seconds(5)).has_value());
  EXPECT_FALSE(w->warband_proc->poll().has_value()) << "the game keeps running";
  w->warband_proc->terminate();
}

TEST_F(LauncherTest, WorkPostedFromAThreadRunsOnTheWindowThread) {
  auto w = open();
  std::thread::id ran_on;
  std::thread worker([&] { post_to_ui([&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_EQ(ran_on, std::thread::id());
  QApplication::processEvents();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace tarvsd::test
