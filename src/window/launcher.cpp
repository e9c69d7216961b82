/*
 * Builds the launcher's window as one fixed-size scene of texts and check boxes, and runs its main
 * view. The constructor finds the game, loads the fonts and the background, places the items and
 * hooks up their clicks; refresh_status then brings texts and buttons in line with warband_path.
 * That path, btn_enabled and busy are the state shared with the module and shader actions: the
 * first says which game copy is meant, the other two hold back clicks while work runs. Tags on the
 * items decide what show_main_view shows or hides.
 */
#include "window/launcher.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGraphicsProxyWidget>
#include <QIcon>
#include <QTimer>
#include <QUrl>

#include "art/menu_background.h"
#include "core/app_environment.h"
#include "core/asset_file.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/names.h"
#include "core/repr.h"
#include "core/settings.h"
#include "game/game_layout.h"
#include "game/module_selection.h"
#include "game/warband_browse.h"
#include "game/warband_discovery.h"
#include "platform/shell.h"
#include "platform/utf8_path.h"
#include "window/typeface.h"
#include "window/ui_thread.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

// The game's own menu texture where a default Steam library would hold it.
constexpr const char* FIXED_MENU_BG =
    "C:/SteamLibrary/steamapps/common/MountBlade Warband/Modules/Native/Textures/main_menu_nord.dds";

QFont make_font(const QString& family, int points, bool bold, bool italic, QFont::StyleHint hint) {
  QFont font(family, points);
  font.setStyleHint(hint);  // where the family is missing, a substitute of the same kind
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

// Reads a setting of any JSON type as a truth value. Missing or null gives the fallback, 0 and
// empty strings, lists or objects give false, and the rest true; the string "false" is therefore
// true.
bool setting_bool(const Json& settings, const char* key, bool fallback) {
  auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return !it->get<std::string>().empty();
  if (it->is_array() || it->is_object()) return !it->empty();
  return fallback;
}

}  // namespace

Launcher::Launcher(Dialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
  // Done before the timers below are set, since the work they start posts its results back to this
  // window.
  set_ui_context(this);

  // Found before anything is laid out: the background picture, the WSE2 box and refresh_status all
  // depend on it.
  warband_path = detect_warband_path();
  startup_font_recovery();

  setWindowTitle(WINDOW_TITLE);
  // The items stand at absolute coordinates, so the layout relies on this size not changing.
  setFixedSize(WINDOW_W, WINDOW_H);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  // The asset root, else the launcher folder; a development build keeps it with the staged assets.
  std::vector<fs::path> icons{app_environment().asset_root / "t_logo.ico",
                              app_environment().launcher_dir / "t_logo.ico"};
  if (auto staged = asset_file("t_logo.ico")) icons.push_back(*staged);
  for (const auto& icon : icons) {
    // With an error code a path that cannot be read counts as no file instead of throwing. The
    // first icon found wins.
    std::error_code ec;
    if (fs::is_regular_file(icon, ec)) {
      setWindowIcon(QIcon(QString::fromStdString(u8str(icon))));
      break;
    }
  }

  // Must come before the first add_text, which copies one of these fonts into its item.
  choose_fonts();
  const QImage background = load_menu_bg(WINDOW_W, WINDOW_H);

  // The scene is as large as the window and the canvas fills it from the top left corner, so scene
  // and window coordinates are the same.
  scene = new QGraphicsScene(0, 0, WINDOW_W, WINDOW_H, this);
  scene->setBackgroundBrush(Qt::black);
  canvas = new QGraphicsView(scene, this);
  canvas->setGeometry(0, 0, WINDOW_W, WINDOW_H);
  canvas->setFrameShape(QFrame::NoFrame);
  canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  canvas->setRenderHint(QPainter::TextAntialiasing);
  canvas->setFocusPolicy(Qt::NoFocus);
  // Added before the texts, because items of equal z value are drawn in the order they were added.
  // Without a picture the black brush remains.
  if (!background.isNull()) background_item = scene->addPixmap(QPixmap::fromImage(background));

  const QStringList MAIN{"mainview"};
  play_item = add_text({60, 190}, Anchor::TopLeft, "Play", GOLD, fonts_.menu, {"play", "mainview"});
  delete add_text({60, 230}, Anchor::TopLeft, "Play (Drovane Module)", GOLD, fonts_.menu, {"playmod", "mainview"});
  website_item = add_text({60, 274}, Anchor::TopLeft, "Visit the Website", GOLD, fonts_.menu, {"website", "mainview"});
  delete add_text({60, 406}, Anchor::TopLeft, "Download Files", GOLD, fonts_.menu, {"download", "mainview"});
  market_item = add_text({60, 318}, Anchor::TopLeft, "Marketplace", GOLD, fonts_.menu, {"market", "mainview"});
  servers_item = add_text({60, 362}, Anchor::TopLeft, "Server Status", GOLD, fonts_.menu, {"servers", "mainview"});
  online_indicator = add_text({350, 372}, Anchor::TopLeft, "", GREEN, fonts_.indicator, {"mainview", "onlineind"});
  modlink_item = add_text({60, 482}, Anchor::TopLeft, "", GREEN, fonts_.link, {"mainview", "modlink"});
  shaderslink_item = add_text({270, 482}, Anchor::TopLeft, "Install shaders (optional)", BLUE, fonts_.link,
                              {"mainview", "shaderslink"});
  update_banner = add_text({60, 458}, Anchor::TopLeft, "", GREEN, fonts_.banner, {"mainview", "updbanner"}, 520);
  delete add_text({60, 482}, Anchor::TopLeft, "Uninstall patches (Revert to Native)", RED, fonts_.link,
                  {"mainview", "uninstlink"});

  // Hovering changes nothing while the button is off, or leaving it would paint it gold as if it
  // could be pressed.
  play_item->on_enter = [this] {
    if (btn_enabled) play_btn->config(std::nullopt, HOVER_WHITE, Qt::PointingHandCursor);
  };
  play_item->on_leave = [this] {
    if (btn_enabled) play_btn->config(std::nullopt, GOLD, Qt::ArrowCursor);
  };
  play_item->on_click = [this] {
    if (!btn_enabled) return;
    play_module = DROVANE_MODULE;
    on_play();
  };
  hover_gold(website_item);
  website_item->on_click = [] {
    const std::string url = deployment().WEBSITE_URL;
    // Qt's opener is the second try, used when the platform's own one reports failure.
    if (!platform::open_url(url)) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  };
  hover_gold(market_item);
  hover_gold(servers_item);
  online_indicator->on_enter = [this] { set_canvas_cursor(Qt::PointingHandCursor); };
  online_indicator->on_leave = [this] { set_canvas_cursor(Qt::ArrowCursor); };
  update_banner->on_enter = [this] { set_canvas_cursor(Qt::PointingHandCursor); };
  update_banner->on_leave = [this] { set_canvas_cursor(Qt::ArrowCursor); };

  // Provisional: refresh_status at the end turns it off again when no game was found.
  btn_enabled = true;
  busy = false;
  auto_attempted = false;
  update_action.reset();

  // Start-up timers of the other views are registered here, in this order.
  QTimer::singleShot(900, this, [this] { dev_check_module_version(); });
  // The module link is created without text and gets its label here, after the window has come up.
  // With `this` as context, a timer does not fire once the launcher is gone.
  QTimer::singleShot(950, this, [this] { dev_refresh_modlink(); });
  QTimer::singleShot(960, this, [this] { dev_refresh_shaderslink(); });
  modlink_item->on_click = [this] { dev_modlink_click(); };
  shaderslink_item->on_click = [this] { dev_shaders_click(); };

  // The hover callbacks above already use this button; they run from events only, when the
  // constructor is done.
  play_btn = std::make_unique<CanvasTextButton>(canvas, play_item);
  // Starts with the text set_status may have stored before this item existed. It carries no tag,
  // so hiding the main view's tag leaves it on screen.
  status_item = add_text({60, 500}, Anchor::TopLeft, status_text_, PALE, fonts_.status, {}, 520);

  presence_cb = add_checkbox({60, 542}, "Push Discord Rich Presence while playing", true);
  // The box exists only where a WSE2 program is found; use_wse2_enabled reads a missing box as
  // off.
  wse2_exe = warband_path ? find_wse2_exe(*warband_path) : std::nullopt;
  if (wse2_exe) {
    // Beside the presence box: at the left edge it would cover the status line's game path.
    wse2_cb = add_checkbox({420, 542}, "Launch with WSE2 (detected)", setting_bool(load_config(), "use_wse2", false));
    // Connected after add_checkbox has set the saved state, so that restoring the setting does not
    // write it back.
    connect(wse2_cb, &QCheckBox::toggled, this, [this](bool on) {
      update_config([&](Json& s) { s["use_wse2"] = on; });
      log_line("use_wse2 = " + std::string(on ? "True" : "False") + " (" + u8str(*wse2_exe) + ")");
    });
  }
  // A config without this key counts as on.
  auto_update_cb =
      add_checkbox({60, 567}, "Check automatically for updates", setting_bool(load_config(), "auto_update", true));
  connect(auto_update_cb, &QCheckBox::toggled, this, [this] { save_auto_update(); });

  favfix_item = add_text({1180, 517}, Anchor::TopRight, "Fix Server List (Favorites)", FAV_FIX, fonts_.small, MAIN);
  favundo_item = add_text({1180, 537}, Anchor::TopRight, "Undo Server List Fix", FAV_UNDO, fonts_.small, MAIN);
  // Anchored by the right edge, so the text ends 16 units from the window's edge whatever its
  // length.
  version_item = add_text({WINDOW_W - 16.0, 12}, Anchor::TopRight, QString("Launcher v%1").arg(LAUNCHER_VERSION), GOLD,
                          fonts_.small, MAIN);
  module_version_item = add_text({WINDOW_W - 16.0, 30}, Anchor::TopRight, "", GOLD, fonts_.small, MAIN);
  browse_item = add_text({1180, 580}, Anchor::BottomRight, "Change Warband path...", PALE, fonts_.small, {"browse"});
  browse_btn = std::make_unique<CanvasTextButton>(canvas, browse_item);
  browse_item->on_enter = [this] { browse_btn->config(std::nullopt, GOLD, Qt::PointingHandCursor); };
  browse_item->on_leave = [this] { browse_btn->config(std::nullopt, PALE, Qt::ArrowCursor); };
  browse_item->on_click = [this] { on_browse(); };

  // Comes last because it writes to status_item and play_btn, which must exist by now.
  refresh_status();
}

Launcher::~Launcher() = default;

void Launcher::choose_fonts() {
  // Off Windows the named families are usually missing: stand-ins of similar metrics keep
  // the lines of the status and the labels where they would be.
  QFont::insertSubstitutions("Georgia", {"DejaVu Serif", "Liberation Serif"});
  QFont::insertSubstitutions("Consolas", {"DejaVu Sans Mono", "Liberation Mono"});
  const QString menu_family = pick_installed_font({"Playfair Display SC", "Playfair Display", "Cambria"});
  fonts_.menu = make_font(menu_family, 28, true, false, QFont::Serif);
  fonts_.small = make_font("Georgia", 10, false, true, QFont::Serif);
  fonts_.status = make_font("Consolas", 9, false, false, QFont::Monospace);
  fonts_.indicator = make_font("Georgia", 12, true, false, QFont::Serif);
  fonts_.link = make_font("Georgia", 11, false, true, QFont::Serif);
  fonts_.banner = make_font("Georgia", 11, true, false, QFont::Serif);
}

// The scene owns the item from addItem on; the returned pointer is only borrowed, and deleting the
// item also takes it off the scene.
CanvasText* Launcher::add_text(QPointF pos, Anchor anchor, const QString& text, const QColor& fill, const QFont& font,
                               const QStringList& tags, int wrap) {
  auto* item = new CanvasText(pos, anchor, text, fill, font, wrap);
  set_tags(item, tags);
  scene->addItem(item);
  return item;
}

// The font is set before the resize because the size hint depends on it. The tag goes on the
// proxy, which is the item the scene knows; the proxy owns the box.
QCheckBox* Launcher::add_checkbox(QPointF pos, const QString& text, bool checked) {
  auto* box = new CanvasCheckBox(text, CHECK_BG, PALE, GOLD);
  box->setChecked(checked);
  box->setFont(fonts_.small);
  box->resize(box->sizeHint());
  QGraphicsProxyWidget* proxy = scene->addWidget(box);
  proxy->setPos(pos);
  set_tags(proxy, {"mainview"});
  return box;
}

// Holding the bare item pointer works because the callbacks are stored in the item and go with it.
void Launcher::hover_gold(CanvasText* item) {
  item->on_enter = [this, item] {
    item->set_fill(HOVER_WHITE);
    set_canvas_cursor(Qt::PointingHandCursor);
  };
  item->on_leave = [this, item] {
    item->set_fill(GOLD);
    set_canvas_cursor(Qt::ArrowCursor);
  };
}

void Launcher::set_canvas_cursor(Qt::CursorShape shape) { canvas->viewport()->setCursor(shape); }

// Keeps the text even while there is no status item yet; the constructor shows it once the item is
// made.
void Launcher::set_status(const QString& text) {
  status_text_ = text;
  if (status_item) status_item->set_text(text);
}

bool Launcher::presence_enabled() const { return presence_cb && presence_cb->isChecked(); }
bool Launcher::use_wse2_enabled() const { return wse2_cb && wse2_cb->isChecked(); }
bool Launcher::auto_update_enabled() const { return auto_update_cb && auto_update_cb->isChecked(); }

// Brings the status text, btn_enabled and the look of Play in line with warband_path. Call it
// after each change of the path.
void Launcher::refresh_status() {
  if (warband_path) {
    QString shown = QString::fromStdString(u8str(*warband_path));
    // Keeps the end of a long path, which tells copies apart best: 70 characters become "..." and
    // the last 52, 55 in all.
    if (shown.size() > 55) shown = "..." + shown.right(52);
    set_status("Warband detected:\n" + shown);
    btn_enabled = true;
    play_btn->config(QString("Play"), GOLD, Qt::PointingHandCursor);
    sync_module_button();
  } else {
    set_status("Warband not found.\nClick 'Change Warband path...' below and select the folder where it is installed.");
    btn_enabled = false;
    play_btn->config(QString("Play"), PLAY_DISABLED, Qt::ArrowCursor);
  }
}

// Does nothing while work is running. The status and browse items lack the "mainview" tag, so they
// are shown one by one.
void Launcher::show_main_view() {
  if (busy) return;
  set_tag_visible(scene, "dlview", false);
  set_tag_visible(scene, "mainview", true);
  status_item->setVisible(true);
  browse_item->setVisible(true);
}

void Launcher::open_view(const std::function<void()>& show) {
  if (busy) return;
  show();
}

// When the player cancels, the old path and the status stay as they are.
void Launcher::on_browse() {
  if (auto exe = prompt_for_warband_path(dialogs_)) {
    warband_path = *exe;
    refresh_status();
  }
}

void Launcher::save_auto_update() {
  const bool on = auto_update_enabled();
  update_config([&](Json& s) { s["auto_update"] = on; });
}

// Lists the pictures in order of preference: the game copy in use, the fixed library path, then
// the launcher's own asset. A null image means none could be used.
QImage Launcher::load_menu_bg(int width, int height) const {
  std::vector<fs::path> candidates;
  if (warband_path) candidates.push_back(native_dir(*warband_path) / TEXTURES_DIR / MENU_BG_DDS);
  // The fixed path is a Windows path; elsewhere it is not a path of this machine.
  if (fs::path fixed(FIXED_MENU_BG); fixed.is_absolute()) candidates.push_back(fixed);
  if (auto own = asset_file("menu_bg.png")) candidates.push_back(*own);
  auto picture = first_darkened_picture(candidates, width, height);
  if (!picture) return QImage();
  // This image only points into the buffer of `picture`, which is freed on return, so a deep copy
  // is handed out. Each row is width * 4 bytes, without padding.
  QImage image(picture->pixels.data(), picture->width, picture->height, picture->width * 4, QImage::Format_RGBA8888);
  return image.copy();  // own the pixels
}

// Ends the presence helper if it is still running. Errors are swallowed so that they cannot keep
// the window from closing.
void Launcher::on_close() {
  closing = true;
  // The server poll timer, when one is scheduled, is stopped here by the server view.
  if (presence_proc) {
    try {
      if (!presence_proc->poll()) presence_proc->terminate();
    } catch (...) {
    }
  }
}

// Every close of the window passes here, also the one folder_ready asks for after an elevated
// restart.
void Launcher::closeEvent(QCloseEvent* event) {
  on_close();
  event->accept();
}

}  // namespace tarvsd
