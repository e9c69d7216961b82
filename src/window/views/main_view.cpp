/*
 * Builds the main view's canvas items, wires their hover and click handlers, and turns feature and
 * launcher state into texts, colours and positions. Items made by add_text and add_checkbox join
 * items_, so show() and hide() switch them together; the repair and Cancel links stay out and also
 * depend on repair_offered_ and cancel_. Setters such as show_module_link may run while the view
 * is hidden: they record the state, and shown_ decides whether those two links appear. Checkbox
 * changes go to the config first, where they are kept, then to LauncherState. The Play entry runs
 * the other way: the state signals a change and apply_play_entry redraws it.
 */
#include "window/views/main_view.h"

#include <algorithm>

#include <QFontMetrics>

#include "core/log.h"
#include "core/names.h"
#include "core/settings.h"
#include "game/warband_browse.h"
#include "net/deployment.h"
#include "platform/utf8_path.h"
#include "window/colours.h"
#include "window/desktop_links.h"
#include "window/launcher_window.h"

namespace tarvsd {

namespace {

// Menu entries stand from y 190 down: the website entry 84 below Play (the second Play
// entry's place between them is not used), each further entry 44 below the one before.
constexpr qreal MENU_X = 60;
constexpr qreal PLAY_Y = 190;
constexpr qreal MENU_STEP = 44;
// With Play at 190 this gives 274, then 318 for Marketplace and 362 for Server Status. Moving
// PLAY_Y shifts everything derived from it, down to the banner and links, but not the checkboxes
// or the right side, which have fixed places.
constexpr qreal WEBSITE_Y = PLAY_Y + 40 + MENU_STEP;
constexpr qreal MARKET_Y = WEBSITE_Y + MENU_STEP;
constexpr qreal SERVERS_Y = MARKET_Y + MENU_STEP;
// The unused download entry's place: the banner and the links are laid out from it.
constexpr qreal DOWNLOAD_Y = SERVERS_Y + MENU_STEP;
constexpr QPointF ONLINE_POS{MENU_X + 290, SERVERS_Y + 10};
// DOWNLOAD_Y comes to 406, so the banner starts at 458 and the two links below it at 482. That
// leaves 24 for the banner, which is why set_update_banner raises a longer text.
constexpr QPointF BANNER_POS{MENU_X, DOWNLOAD_Y + 52};
constexpr QPointF MODULE_LINK_POS{MENU_X, DOWNLOAD_Y + 76};
constexpr QPointF SHADERS_LINK_POS{270, DOWNLOAD_Y + 76};
// Beside "Uninstall module", this far after its end; the shaders link then makes way.
constexpr qreal REPAIR_LINK_GAP = 14;
constexpr qreal SHADERS_AFTER_REPAIR_GAP = 40;
constexpr int BANNER_WRAP = 520;
// Checkboxes. The WSE2 box stands beside the presence box: at the left edge it would cover
// the status line's game path.
constexpr QPointF PRESENCE_BOX_POS{60, 542};
constexpr QPointF WSE2_BOX_POS{420, 542};
constexpr QPointF AUTO_UPDATE_BOX_POS{60, 567};
// Beside the update box, under the WSE2 box.
constexpr QPointF GAME_START_LINK_POS{420, 567};
// Right side.
constexpr QPointF FAV_FIX_POS{1180, 517};
constexpr QPointF FAV_UNDO_POS{1180, 537};
// Anchored at its top right corner, so x is where the text ends: 16 short of the window's right
// edge, however long the version is.
constexpr QPointF LAUNCHER_VERSION_POS{WINDOW_W - 16.0, 12};
constexpr QPointF MODULE_VERSION_POS{WINDOW_W - 16.0, 30};
constexpr QPointF PATH_LINK_POS{1180, 580};
// At the right end of the status line (60, 500, wrapped at 520), where a download's
// progress stands; centred on its first line.
constexpr QPointF CANCEL_LINK_POS{60 + 520, 500};

const QStringList MAIN{"mainview"};

// Reads a setting leniently, as the config may hold another type than a bool. A missing or null
// value gives the fallback; otherwise zero, an empty string and an empty list or object are false
// and the rest true. So 0 is false even where the fallback is true, and a string counts by being
// non-empty, not by what it says.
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

MainView::MainView(LauncherWindow& window) : window_(window), state_(window.state()) {
  const LauncherFonts& f = window.fonts();
  using layer::CONTROLS;
  using layer::VIEW;
  play_ = add_text({MENU_X, PLAY_Y}, Anchor::TopLeft, "Play", GOLD, f.menu, {"play", "mainview"}, VIEW);
  website_ =
      add_text({MENU_X, WEBSITE_Y}, Anchor::TopLeft, "Visit the Website", GOLD, f.menu, {"website", "mainview"}, VIEW);
  market_ = add_text({MENU_X, MARKET_Y}, Anchor::TopLeft, "Marketplace", GOLD, f.menu, {"market", "mainview"}, VIEW);
  servers_ =
      add_text({MENU_X, SERVERS_Y}, Anchor::TopLeft, "Server Status", GOLD, f.menu, {"servers", "mainview"}, VIEW);
  online_indicator_ = add_text(ONLINE_POS, Anchor::TopLeft, "", GREEN, f.indicator, {"mainview", "onlineind"}, VIEW);
  module_link_ = add_text(MODULE_LINK_POS, Anchor::TopLeft, "", GREEN, f.link, {"mainview", "modlink"}, VIEW);
  // Made without add_text, so show() does not reveal it by itself. It starts hidden on the module
  // link's own place; show_module_link moves it beside that link before it can be seen.
  repair_link_ = add_canvas_text(window.scene(), MODULE_LINK_POS, Anchor::TopLeft, "Repair module", GREEN, f.link,
                                 {"mainview", "repairlink"}, VIEW);
  repair_link_->hide();
  shaders_link_ = add_text(SHADERS_LINK_POS, Anchor::TopLeft, "Install shaders (optional)", BLUE, f.link,
                           {"mainview", "shaderslink"}, VIEW);
  update_banner_ =
      add_text(BANNER_POS, Anchor::TopLeft, "", GREEN, f.banner, {"mainview", "updbanner"}, VIEW, BANNER_WRAP);

  // The button wraps a text that must exist first, hence the optional filled here and not in the
  // initialiser list.
  play_button_.emplace(window.canvas(), play_);
  play_->on_enter = [this] {
    // While the button is disabled, hovering changes nothing, so the dimmed look set by
    // apply_play_entry stays.
    if (state_.btn_enabled()) play_button_->config(std::nullopt, HOVER_WHITE, Qt::PointingHandCursor);
  };
  play_->on_leave = [this] {
    if (state_.btn_enabled()) play_button_->config(std::nullopt, GOLD, Qt::ArrowCursor);
  };
  connect(&state_, &LauncherState::play_entry_changed, this, &MainView::apply_play_entry);
  // What assistive technologies read beside the texts: the entries that open something
  // are buttons, refused while a task runs; Play is busy while Steam or the game runs.
  for (CanvasText* entry : {play_, market_, servers_}) entry->role = QAccessible::Button;
  // These conditions are functions, not stored flags: they read the state when asked, so nothing
  // has to refresh them when a task starts or ends.
  play_->enabled_when = [this] { return state_.btn_enabled() && state_.play_entry() == PlayEntry::Ready; };
  play_->busy_when = [this] {
    return state_.busy() || state_.play_entry() == PlayEntry::WaitingForSteam ||
           state_.play_entry() == PlayEntry::Launched;
  };
  market_->enabled_when = servers_->enabled_when = online_indicator_->enabled_when = [this] { return !state_.busy(); };
  module_link_->enabled_when = [this] { return module_state_ != ModuleLink::Downloading; };
  shaders_link_->enabled_when = [this] { return shaders_state_ != ShadersLink::Downloading; };
  hover_gold(website_);
  website_->on_click = [] { open_web_page(deployment().WEBSITE_URL); };
  hover_gold(market_);
  hover_gold(servers_);
  // Only the cursor changes on these two. The indicator's colour is given by
  // show_online_indicator, and a hover colour would overwrite it.
  for (CanvasText* item : {online_indicator_, update_banner_}) {
    item->on_enter = [this] { window_.set_canvas_cursor(Qt::PointingHandCursor); };
    item->on_leave = [this] { window_.set_canvas_cursor(Qt::ArrowCursor); };
  }

  presence_box_ = add_checkbox(PRESENCE_BOX_POS, "Push Discord Rich Presence while playing", true);
  // Set by hand because the box was ticked before toggled was connected. Unlike the other boxes,
  // this one is not read from the config: it starts ticked each time the view is built.
  state_.set_presence_enabled(true);
  connect(presence_box_, &CanvasCheckBox::toggled, &state_, &LauncherState::set_presence_enabled);
  // The WSE2 box appears once the start has found a WSE2 executable beside the game.
  connect(&state_, &LauncherState::wse2_exe_changed, this, &MainView::add_wse2_box);
  // Covers an executable found before this view was built, for which the signal connected above
  // would come too late.
  add_wse2_box();
  auto_update_box_ = add_checkbox(AUTO_UPDATE_BOX_POS, "Check automatically for updates",
                                  setting_bool(load_config(), "auto_update", true));
  // The state gets the starting value directly, before the connection is made, so loading the
  // setting does not write it back to the config.
  state_.set_auto_update_enabled(auto_update_box_->is_checked());
  connect(auto_update_box_, &CanvasCheckBox::toggled, this, [this](bool on) {
    update_config([&](Json& s) { s["auto_update"] = on; });
    state_.set_auto_update_enabled(on);
  });

  game_start_link_ = add_text(GAME_START_LINK_POS, Anchor::TopLeft, "", PALE, f.small, MAIN, CONTROLS);
  // The link is created empty and filled here, so that the wording is put together in one place
  // for both the start and later changes.
  show_when_game_starts(when_game_starts(load_config()));
  game_start_link_->on_enter = [this] {
    game_start_link_->set_fill(GOLD);
    window_.set_canvas_cursor(Qt::PointingHandCursor);
  };
  game_start_link_->on_leave = [this] {
    game_start_link_->set_fill(PALE);
    window_.set_canvas_cursor(Qt::ArrowCursor);
  };

  favourites_fix_ =
      add_text(FAV_FIX_POS, Anchor::TopRight, "Fix Server List (Favorites)", FAV_FIX, f.small, MAIN, CONTROLS);
  favourites_undo_ =
      add_text(FAV_UNDO_POS, Anchor::TopRight, "Undo Server List Fix", FAV_UNDO, f.small, MAIN, CONTROLS);
  launcher_version_ = add_text(LAUNCHER_VERSION_POS, Anchor::TopRight, QString("Launcher v%1").arg(LAUNCHER_VERSION),
                               GOLD, f.small, MAIN, CONTROLS);
  module_version_ = add_text(MODULE_VERSION_POS, Anchor::TopRight, "", GOLD, f.small, MAIN, CONTROLS);
  path_link_ =
      add_text(PATH_LINK_POS, Anchor::BottomRight, "Change Warband path...", PALE, f.small, {"browse"}, CONTROLS);
  path_button_.emplace(window.canvas(), path_link_);
  path_link_->on_enter = [this] { path_button_->config(std::nullopt, GOLD, Qt::PointingHandCursor); };
  path_link_->on_leave = [this] { path_button_->config(std::nullopt, PALE, Qt::ArrowCursor); };
  path_link_->on_click = [this] { on_browse(); };

  // Not among the view's items: it stands only while a download can be stopped. Its line
  // is centred on the status line's once it is first offered (measuring now would load fonts
  // before the window is up).
  cancel_link_ =
      add_canvas_text(window.scene(), CANCEL_LINK_POS, Anchor::TopRight, "Cancel", PALE, f.small, MAIN, CONTROLS);
  cancel_link_->hide();
  cancel_link_->on_enter = [this] {
    cancel_link_->set_fill(GOLD);
    window_.set_canvas_cursor(Qt::PointingHandCursor);
  };
  cancel_link_->on_leave = [this] {
    cancel_link_->set_fill(PALE);
    window_.set_canvas_cursor(Qt::ArrowCursor);
  };
  // Calls a copy of the function. The callback may lead to withdraw_cancel, which clears cancel_;
  // without the copy that would destroy the function while it is still running.
  cancel_link_->on_click = [this] {
    if (auto cancel = cancel_) cancel();
  };
}

// Stores the state first, as the link's enabled_when reads module_state_, then lays out the row
// from left to right: module link, repair link, shaders link.
void MainView::show_module_link(ModuleLink state) {
  module_state_ = state;
  switch (state) {
    case ModuleLink::Unknown:
      module_link_->set_text("");
      repair_offered_ = false;
      break;
    case ModuleLink::NotInstalled:
      module_link_->set_text("Install module");
      module_link_->set_fill(GREEN);
      repair_offered_ = false;
      break;
    case ModuleLink::Installed:
      module_link_->set_text("Uninstall module");
      module_link_->set_fill(RED);
      repair_link_->set_fill(GREEN);
      repair_offered_ = true;
      break;
    // Text and repair_offered_ are left as they were. A first install therefore shows a dimmed
    // "Install module" alone, while a repair keeps both "Uninstall module" and "Repair module" in
    // view, dimmed.
    case ModuleLink::Downloading:
      module_link_->set_fill(PLAY_DISABLED);
      repair_link_->set_fill(PLAY_DISABLED);
      break;
  }
  // Must follow the switch, since the place depends on the width of the new text. If the module
  // text reaches 120 to the right of its position, the repair link starts at 60 + 120 + 14 = 194.
  repair_link_->setPos(module_link_->pos() + QPointF(module_link_->boundingRect().right() + REPAIR_LINK_GAP, 0));
  repair_link_->setVisible(shown_ && repair_offered_);
  const qreal repair_end = repair_link_->pos().x() + repair_link_->boundingRect().right();
  // The shaders link moves only when it has to. A repair link ending at 284 pushes it to 324; one
  // ending at 220 would ask for 260, so it stays at 270. With no repair offered it returns to its
  // fixed place.
  shaders_link_->setPos(repair_offered_ ? QPointF(std::max(SHADERS_LINK_POS.x(), repair_end + SHADERS_AFTER_REPAIR_GAP),
                                                  SHADERS_LINK_POS.y())
                                        : SHADERS_LINK_POS);
}

// Needs no new layout, unlike the module link: nothing is placed after this text.
void MainView::show_shaders_link(ShadersLink state) {
  shaders_state_ = state;
  switch (state) {
    case ShadersLink::NotInstalled:
      shaders_link_->set_text("Install shaders (optional)");
      shaders_link_->set_fill(BLUE);
      break;
    case ShadersLink::Installed:
      shaders_link_->set_text("Uninstall shaders");
      shaders_link_->set_fill(BLUE);
      break;
    case ShadersLink::Downloading:
      shaders_link_->set_fill(PLAY_DISABLED);
      break;
  }
}

QString MainView::when_game_starts_text(WhenGameStarts choice) {
  switch (choice) {
    case WhenGameStarts::Minimise:
      return "Minimise the launcher";
    case WhenGameStarts::Tray:
      return "Hide the launcher in the tray";
    case WhenGameStarts::KeepOpen:
      // Shares the final return, so a value outside the enum also reads as keeping the launcher
      // open.
      break;
  }
  return "Keep the launcher open";
}

void MainView::show_when_game_starts(WhenGameStarts choice) {
  game_start_link_->set_text("When the game starts: " + when_game_starts_text(choice));
}

void MainView::show_module_version(long long version) { module_version_->set_text(QString("Module v%1").arg(version)); }

void MainView::show_online_indicator(const QString& text, const QColor& colour) {
  online_indicator_->set_text(text);
  online_indicator_->set_fill(colour);
}

// Replaces an earlier offer. It may be called while another view is up: the link then stays hidden
// and show() reveals it, because cancel_ is set.
void MainView::offer_cancel(std::function<void()> cancel) {
  cancel_ = std::move(cancel);
  const LauncherFonts& f = window_.fonts();
  const qreal centred = (QFontMetrics(f.status).height() - QFontMetrics(f.small).height()) / 2.0;
  cancel_link_->setPos(CANCEL_LINK_POS + QPointF(0, centred));
  cancel_link_->set_fill(PALE);
  cancel_link_->setVisible(shown_);
}

void MainView::withdraw_cancel() {
  // Cleared so that a later show() does not bring the link back.
  cancel_ = nullptr;
  // Hidden under the pointer, it would hear no leave: the hand goes with it.
  if (cancel_link_->isVisible() && cancel_link_->isUnderMouse()) window_.set_canvas_cursor(Qt::ArrowCursor);
  cancel_link_->hide();
}

void MainView::add_wse2_box() {
  const auto wse2 = state_.wse2_exe();
  // The signal may come with no executable, or again after the box exists; one box is made at
  // most.
  if (!wse2 || wse2_box_) return;
  wse2_box_ = add_checkbox(WSE2_BOX_POS, "Launch with WSE2 (detected)", setting_bool(load_config(), "use_wse2", false));
  // A new item would be visible at once, even over another view. From here on it is among items_
  // and follows show() and hide().
  wse2_box_->setVisible(shown_);
  state_.set_use_wse2_enabled(wse2_box_->is_checked());
  // The executable's path is copied into the handler just for the log line; it stays the one found
  // when the box was made.
  connect(wse2_box_, &CanvasCheckBox::toggled, this, [this, exe = *wse2](bool on) {
    update_config([&](Json& s) { s["use_wse2"] = on; });
    log_line("use_wse2 = " + std::string(on ? "True" : "False") + " (" + u8str(exe) + ")");
    state_.set_use_wse2_enabled(on);
  });
}

void MainView::show() {
  shown_ = true;
  for (auto* item : items_) item->show();
  repair_link_->setVisible(repair_offered_);
  cancel_link_->setVisible(static_cast<bool>(cancel_));
}

// Leaves repair_offered_ and cancel_ alone, so show() can restore both links as they stood.
void MainView::hide() {
  shown_ = false;
  for (auto* item : items_) item->hide();
  repair_link_->hide();
  cancel_link_->hide();
}

// Joining items_ ties the item's visibility to the view. An item with a visibility rule of its own
// must be made with add_canvas_text directly, or show() would reveal it regardless.
CanvasText* MainView::add_text(QPointF pos, Anchor anchor, const QString& text, const QColor& fill, const QFont& font,
                               const QStringList& tags, qreal layer, int wrap) {
  CanvasText* item = add_canvas_text(window_.scene(), pos, anchor, text, fill, font, tags, layer, wrap);
  items_.push_back(item);
  return item;
}

CanvasCheckBox* MainView::add_checkbox(QPointF pos, const QString& text, bool checked) {
  auto* box = new CanvasCheckBox(text, window_.fonts().small, CHECK_BG, PALE, GOLD);
  box->set_checked(checked);
  box->setPos(pos);
  box->setZValue(layer::CONTROLS);
  set_tags(box, MAIN);
  // The scene takes ownership of the box; the pointers kept here and in items_ only refer to it.
  window_.scene()->addItem(box);
  items_.push_back(box);
  return box;
}

void MainView::set_update_banner(const QString& text) {
  update_banner_->set_text(text);
  // An offer longer than one line grows upwards: its second line would lie on the module
  // and shaders links.
  const qreal extra = update_banner_->boundingRect().height() - QFontMetrics(update_banner_->font()).height();
  // If one line is 20 high and the offer takes 40, the banner moves from 458 up to 438 and still
  // ends at 478, above the links at 482. The lower bound of 0 keeps it from ever moving down.
  update_banner_->setPos(BANNER_POS - QPointF(0, std::max<qreal>(0, extra)));
}

// Leaving puts back GOLD, not the colour found on entering, so this suits only entries that rest
// in gold.
void MainView::hover_gold(CanvasText* item) {
  item->on_enter = [this, item] {
    item->set_fill(HOVER_WHITE);
    window_.set_canvas_cursor(Qt::PointingHandCursor);
  };
  item->on_leave = [this, item] {
    item->set_fill(GOLD);
    window_.set_canvas_cursor(Qt::ArrowCursor);
  };
}

// Runs on the state's signal alone. The constructor does not call it, so until the first change
// Play keeps the gold text it was created with.
void MainView::apply_play_entry() {
  switch (state_.play_entry()) {
    case PlayEntry::Ready:
      play_button_->config(QString("Play"), GOLD, Qt::PointingHandCursor);
      break;
    case PlayEntry::NoGame:
      play_button_->config(QString("Play"), PLAY_DISABLED, Qt::ArrowCursor);
      break;
    case PlayEntry::WaitingForSteam:
      play_button_->config(QString("Waiting for Steam..."), PLAY_DISABLED, Qt::ArrowCursor);
      break;
    case PlayEntry::Launched:
      play_button_->config(QString("Launched"), PLAY_DISABLED, Qt::ArrowCursor);
      break;
  }
}

void MainView::on_browse() {
  // Without a chosen path nothing changes. Otherwise the path is stored before the refresh, so
  // that the status is worked out from the new one.
  if (auto exe = prompt_for_warband_path(window_.dialogs())) {
    state_.set_warband_path(*exe);
    state_.refresh_status();
  }
}

}  // namespace tarvsd
