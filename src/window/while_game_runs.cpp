/*
 * Ties the stored choice to the window, the tray icon and the game's start and end.
 * LauncherState's game_running_changed leads to game_started and game_ended, while a click on the
 * main view's link opens a menu whose entries lead to choose. The choice is not kept in a member:
 * it is read from the config whenever it is needed and passed through doable, so a tray that has
 * come or gone since is taken into account. stepped_aside_ links the two ends of a run, so the
 * window is only brought back if it was put away.
 */
#include "window/while_game_runs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGraphicsView>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include "core/log.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd {

WhileGameRuns::WhileGameRuns(LauncherWindow& window, std::function<bool()> tray_available)
    : window_(window), tray_available_(std::move(tray_available)) {
  // Must come before doable is used below, since calling an empty std::function throws.
  if (!tray_available_) tray_available_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  window_.main_view().game_start_link()->on_click = [this] { offer_choices(); };
  LauncherState& state = window_.state();
  connect(&state, &LauncherState::game_running_changed, this, [this](bool running) {
    if (running) game_started();
    else game_ended();
  });

  tray_menu_ = new QMenu(&window_);
  tray_play_ = tray_menu_->addAction("Play");
  connect(tray_play_, &QAction::triggered, this, [this] {
    window_.bring_forward();
    if (auto click = window_.main_view().play_entry()->on_click) click();
  });
  // The signal tells only of later changes, so the present state is set by hand.
  tray_play_->setEnabled(state.btn_enabled());
  connect(&state, &LauncherState::btn_enabled_changed, tray_play_, &QAction::setEnabled);
  connect(tray_menu_->addAction("Show the launcher"), &QAction::triggered, this, [this] { window_.bring_forward(); });
  // Closed as the player closes it, with the same questions: in front first.
  connect(tray_menu_->addAction("Quit"), &QAction::triggered, this, [this] {
    window_.bring_forward();
    window_.close();
  });
  // A tray chosen on a desktop that has none now reads as what will be done.
  const WhenGameStarts choice = doable(when_game_starts(load_config()));
  // Only the display follows doable; the config keeps its value. A saved Tray without a tray shows
  // as Minimise here and counts as Tray again once there is one.
  window_.main_view().show_when_game_starts(choice);
  show_tray(choice == WhenGameStarts::Tray);
}

WhileGameRuns::~WhileGameRuns() {
  delete tray_;  // before its menu
  delete tray_menu_;
}

// An icon that was switched off is kept hidden for later use, so the pointer alone does not tell
// whether it stands.
QSystemTrayIcon* WhileGameRuns::tray() const { return tray_ && tray_->isVisible() ? tray_ : nullptr; }

WhenGameStarts WhileGameRuns::doable(WhenGameStarts choice) const {
  return choice == WhenGameStarts::Tray && !tray_available_() ? WhenGameStarts::Minimise : choice;
}

QMenu* WhileGameRuns::offer_choices() {
  // The last menu goes when the next is opened, not when it closes, so the returned pointer holds
  // until the next call at the latest.
  delete choices_;
  choices_ = new QMenu(&window_);
  // The group is exclusive by default, so ticking one entry clears the others.
  auto* group = new QActionGroup(choices_);
  const WhenGameStarts current = doable(when_game_starts(load_config()));
  std::vector<WhenGameStarts> offered{WhenGameStarts::KeepOpen, WhenGameStarts::Minimise};
  if (tray_available_()) offered.push_back(WhenGameStarts::Tray);
  for (const WhenGameStarts choice : offered) {
    QAction* action = choices_->addAction(MainView::when_game_starts_text(choice));
    action->setCheckable(true);
    action->setChecked(choice == current);
    group->addAction(action);
    // triggered, unlike toggled, is not sent by setChecked, so building the menu stores nothing.
    connect(action, &QAction::triggered, this, [this, choice] { choose(choice); });
  }
  CanvasText* link = window_.main_view().game_start_link();
  QGraphicsView* canvas = window_.canvas();
  // From the scene to the viewport to the screen, as popup takes screen coordinates. It returns at
  // once, with the menu still open.
  choices_->popup(canvas->viewport()->mapToGlobal(canvas->mapFromScene(link->sceneBoundingRect().bottomLeft())));
  return choices_;
}

void WhileGameRuns::choose(WhenGameStarts choice) {
  update_config([&](Json& s) { s[WHEN_GAME_STARTS_KEY] = when_game_starts_value(choice); });
  log_line(std::string(WHEN_GAME_STARTS_KEY) + " = " + when_game_starts_value(choice));
  window_.main_view().show_when_game_starts(choice);
  show_tray(choice == WhenGameStarts::Tray);
}

void WhileGameRuns::game_started() {
  switch (doable(when_game_starts(load_config()))) {
    case WhenGameStarts::KeepOpen:
      // Returns past the flag below, so game_ended leaves a window that stayed open where it is.
      return;
    case WhenGameStarts::Minimise:
      window_.showMinimized();
      break;
    case WhenGameStarts::Tray:
      // The icon comes first, so there is a way back before the window disappears.
      show_tray(true);
      window_.hide();
      break;
  }
  stepped_aside_ = true;
}

void WhileGameRuns::game_ended() {
  // A window on its way out is not raised again.
  if (!stepped_aside_ || window_.is_closing()) return;
  stepped_aside_ = false;
  window_.bring_forward();
}

void WhileGameRuns::show_tray(bool on) {
  if (!on) {
    if (tray_) tray_->hide();
    return;
  }
  // Made on first use and then only hidden and shown, so the connections below are made once.
  if (!tray_) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(WINDOW_TITLE);
    tray_->setContextMenu(tray_menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) window_.bring_forward();
    });
    // The window's icon arrives a moment after the window.
    connect(&window_, &LauncherWindow::pictures_settled, this, [this] {
      if (!window_.windowIcon().isNull()) tray_->setIcon(window_.windowIcon());
    });
  }
  const QIcon own = window_.windowIcon();
  tray_->setIcon(own.isNull() ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon) : own);
  tray_->show();
}

}  // namespace tarvsd
