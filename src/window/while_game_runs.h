#pragma once
// What the window does while the game runs, as the player chose on the main view ("When the
// game starts"): it stays, it minimises, or it hides behind an icon in the desktop's tray
// (offered only where the desktop has a tray). It steps aside once the game's process is
// confirmed and comes back to the front when the game ends, an early exit included (whose
// explanation then stands in it). The tray icon stands while that choice holds and offers
// Play, Show the launcher and Quit; a second start of the launcher also brings the window
// back (LauncherWindow::bring_forward).
#include <functional>

#include <QObject>

#include "core/settings.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tarvsd {

class LauncherWindow;

class WhileGameRuns : public QObject {
  Q_OBJECT

 public:
  // `tray_available` tells whether the desktop has a tray now; the system's
  // (QSystemTrayIcon::isSystemTrayAvailable) unless given.
  explicit WhileGameRuns(LauncherWindow& window, std::function<bool()> tray_available = {});
  ~WhileGameRuns() override;

  // Whether the desktop has a tray; the system's unless replaced.
  void set_tray_available(std::function<bool()> available) { tray_available_ = std::move(available); }

  // The link's menu of choices, opened at the link; the current one is ticked.
  QMenu* offer_choices();
  // The tray icon while the tray is the choice (and the desktop has one), else nothing.
  QSystemTrayIcon* tray() const;
  QMenu* tray_menu() const { return tray_menu_; }

 private:
  // The choice as it can be carried out here: the tray without a tray is a minimise, so the
  // window never hides where nothing could bring it back.
  WhenGameStarts doable(WhenGameStarts choice) const;
  void choose(WhenGameStarts choice);
  void game_started();
  void game_ended();
  void show_tray(bool on);

  LauncherWindow& window_;
  std::function<bool()> tray_available_;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  QAction* tray_play_ = nullptr;
  QMenu* choices_ = nullptr;
  bool stepped_aside_ = false;
};

}  // namespace tarvsd
