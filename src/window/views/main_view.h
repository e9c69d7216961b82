#pragma once
// The main view: the menu entries, the links and labels under and beside them, the
// checkboxes and the path link. It owns their look and layout: features ask it to show a
// state (the module installed, a download running, ...) and it picks the texts, colours and
// cursors. What a click on an entry does belongs to the feature behind it, which sets the
// item's click handler when it is installed.
#include <functional>
#include <optional>
#include <vector>

#include <QGraphicsItem>

#include "core/settings.h"
#include "window/canvas.h"
#include "window/view.h"

namespace tarvsd {

class LauncherState;
class LauncherWindow;

// What the module link offers.
// What the module link offers. "Repair module" stands beside it while the module is installed.
enum class ModuleLink {
  Unknown,       // nothing looked at yet: no text
  NotInstalled,  // "Install module", green
  Installed,     // "Uninstall module", red; "Repair module" beside it
  Downloading,   // the texts they had, dimmed: no clicks while the module downloads or is repaired
};

// What the shaders link offers.
enum class ShadersLink {
  NotInstalled,  // "Install shaders (optional)"
  Installed,     // "Uninstall shaders"
  Downloading,   // the text it had, dimmed
};

class MainView : public View {
  Q_OBJECT

 public:
  explicit MainView(LauncherWindow& window);

  void show() override;
  void hide() override;

  // Menu entries.
  CanvasText* play_entry() const { return play_; }
  CanvasText* website_entry() const { return website_; }
  CanvasText* market_entry() const { return market_; }
  CanvasText* servers_entry() const { return servers_; }
  // Beside "Server Status": how many play now.
  CanvasText* online_indicator() const { return online_indicator_; }
  // Under the menu.
  CanvasText* module_link() const { return module_link_; }
  void show_module_link(ModuleLink state);
  CanvasText* repair_link() const { return repair_link_; }
  CanvasText* shaders_link() const { return shaders_link_; }
  void show_shaders_link(ShadersLink state);
  CanvasText* update_banner() const { return update_banner_; }
  // The banner's text. A one-line offer stands at the banner's place; a longer one is
  // raised so that it ends where a one-line offer ends.
  void set_update_banner(const QString& text);
  // Right side.
  CanvasText* favourites_fix() const { return favourites_fix_; }
  CanvasText* favourites_undo() const { return favourites_undo_; }
  CanvasText* launcher_version() const { return launcher_version_; }
  CanvasText* module_version() const { return module_version_; }
  // "Module v<version>".
  void show_module_version(long long version);
  void show_online_indicator(const QString& text, const QColor& colour);
  CanvasText* path_link() const { return path_link_; }
  // "Cancel" at the right end of the status line, while a download can be stopped; a click
  // runs `cancel`. Withdrawn again when the download ends or no longer can be stopped.
  void offer_cancel(std::function<void()> cancel);
  void withdraw_cancel();
  CanvasText* cancel_link() const { return cancel_link_; }
  // The checkboxes; the WSE2 one only when a WSE2 executable was found.
  CanvasCheckBox* presence_box() const { return presence_box_; }
  CanvasCheckBox* wse2_box() const { return wse2_box_; }
  CanvasCheckBox* auto_update_box() const { return auto_update_box_; }
  // "When the game starts: <choice>" under the checkboxes; a click offers the choices.
  CanvasText* game_start_link() const { return game_start_link_; }
  void show_when_game_starts(WhenGameStarts choice);
  static QString when_game_starts_text(WhenGameStarts choice);

 private:
  CanvasText* add_text(QPointF pos, Anchor anchor, const QString& text, const QColor& fill, const QFont& font,
                       const QStringList& tags, qreal layer, int wrap = 0);
  CanvasCheckBox* add_checkbox(QPointF pos, const QString& text, bool checked);
  void add_wse2_box();
  void hover_gold(CanvasText* item);
  // The one place that turns the state's Play entry into text, colour and cursor.
  void apply_play_entry();
  void on_browse();

  LauncherWindow& window_;
  LauncherState& state_;
  std::vector<QGraphicsItem*> items_;  // everything shown and hidden with the view
  bool shown_ = true;
  CanvasText* play_ = nullptr;
  CanvasText* website_ = nullptr;
  CanvasText* market_ = nullptr;
  CanvasText* servers_ = nullptr;
  CanvasText* online_indicator_ = nullptr;
  CanvasText* module_link_ = nullptr;
  CanvasText* repair_link_ = nullptr;  // not among items_: shown only beside an installed module
  bool repair_offered_ = false;
  CanvasText* shaders_link_ = nullptr;
  CanvasText* update_banner_ = nullptr;
  CanvasCheckBox* presence_box_ = nullptr;
  CanvasCheckBox* wse2_box_ = nullptr;
  CanvasCheckBox* auto_update_box_ = nullptr;
  CanvasText* game_start_link_ = nullptr;
  CanvasText* favourites_fix_ = nullptr;
  CanvasText* favourites_undo_ = nullptr;
  CanvasText* launcher_version_ = nullptr;
  CanvasText* module_version_ = nullptr;
  CanvasText* path_link_ = nullptr;
  CanvasText* cancel_link_ = nullptr;
  std::function<void()> cancel_;
  ModuleLink module_state_ = ModuleLink::Unknown;
  ShadersLink shaders_state_ = ShadersLink::NotInstalled;
  std::optional<CanvasTextButton> play_button_;
  std::optional<CanvasTextButton> path_button_;
};

}  // namespace tarvsd
