#pragma once
// The launcher's one window: a fixed 1200 x 600 canvas with the main view's menu entries,
// status line, checkboxes and links. Its members are spread over several source files
// (this folder and src/play/); other views add theirs here.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QFont>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QWidget>

#include "core/dialogs.h"
#include "game/steam.h"
#include "platform/process.h"
#include "window/canvas.h"

class QCheckBox;
class QGraphicsProxyWidget;

namespace tarvsd {

struct EarlyExit;

inline constexpr int WINDOW_W = 1200;
inline constexpr int WINDOW_H = 600;
inline constexpr const char* WINDOW_TITLE = "Tarvesh Drovane";

// Colours of the window.
inline const QColor GOLD{"#a08038"};
inline const QColor HOVER_WHITE{"#ffffff"};
inline const QColor PLAY_DISABLED{"#6a5a3a"};
inline const QColor PALE{"#c8b790"};
inline const QColor CHECK_BG{"#0a0806"};
inline const QColor GREEN{"#7fd18a"};
inline const QColor BLUE{"#8aa4c8"};
inline const QColor RED{"#a84848"};
inline const QColor FAV_FIX{"#e8c76a"};
inline const QColor FAV_UNDO{"#8a7a5f"};

struct LauncherFonts {
  QFont menu;       // preferred display family, 28 bold
  QFont small;      // Georgia 10 italic
  QFont status;     // Consolas 9
  QFont indicator;  // Georgia 12 bold
  QFont link;       // Georgia 11 italic
  QFont banner;     // Georgia 11 bold
};

class Launcher : public QWidget {
  Q_OBJECT

 public:
  explicit Launcher(Dialogs& dialogs, QWidget* parent = nullptr);
  ~Launcher() override;

  // --- state other parts of the launcher consult ---
  std::optional<std::filesystem::path> warband_path;
  std::shared_ptr<platform::Process> warband_proc;
  std::shared_ptr<platform::Process> presence_proc;
  bool btn_enabled = true;
  bool busy = false;
  bool auto_attempted = false;
  bool closing = false;
  std::optional<std::string> update_action;
  std::string play_module;
  std::optional<std::filesystem::path> wse2_exe;

  // Checkbox states (the WSE2 one is false when no WSE2 executable was found).
  bool presence_enabled() const;
  bool use_wse2_enabled() const;
  bool auto_update_enabled() const;

  // The status line's text; every change shows at once.
  void set_status(const QString& text);
  QString status_text() const { return status_text_; }

  Dialogs& dialogs() { return dialogs_; }
  const LauncherFonts& fonts() const { return fonts_; }

  // --- the canvas ---
  QGraphicsView* canvas = nullptr;
  QGraphicsScene* scene = nullptr;
  QGraphicsPixmapItem* background_item = nullptr;  // nothing when no picture loaded
  CanvasText* play_item = nullptr;
  CanvasText* website_item = nullptr;
  CanvasText* market_item = nullptr;
  CanvasText* servers_item = nullptr;
  CanvasText* online_indicator = nullptr;
  CanvasText* modlink_item = nullptr;
  CanvasText* shaderslink_item = nullptr;
  CanvasText* update_banner = nullptr;
  CanvasText* status_item = nullptr;
  CanvasText* favfix_item = nullptr;
  CanvasText* favundo_item = nullptr;
  CanvasText* version_item = nullptr;
  CanvasText* module_version_item = nullptr;
  CanvasText* browse_item = nullptr;
  QCheckBox* presence_cb = nullptr;
  QCheckBox* wse2_cb = nullptr;  // only when a WSE2 executable was found
  QCheckBox* auto_update_cb = nullptr;
  std::unique_ptr<CanvasTextButton> play_btn;
  std::unique_ptr<CanvasTextButton> browse_btn;

  // Sets the whole canvas's cursor.
  void set_canvas_cursor(Qt::CursorShape shape);

  // --- behaviour ---
  void refresh_status();
  void show_main_view();
  // Opens another view in the main view's place, unless a task is running.
  void open_view(const std::function<void()>& show);
  void on_browse();
  // The Play click (src/play/).
  void on_play();
  // Puts the game's own font back if an earlier run left ours in place (src/play/).
  void startup_font_recovery();
  // The second half of Play: preparation passes and the game start (src/play/).
  void do_play();
  void steam_ready_resume();
  void steam_wait_failed();
  // The launch watchers' reports, on the window's thread (src/play/).
  void report_early_exit(const EarlyExit& exit, const std::filesystem::path& game_dir);
  void report_game_end();
  // How Play sees Steam; tests steer it.
  SteamProbe steam_probe;
  void sync_module_button() {}
  void save_auto_update();
  // --- module and shader actions (dev_module_actions.cpp) ---
  bool dev_module_outdated = false;    // the served module is newer than the installed one
  bool dev_play_after_install = true;  // a finished module install runs Play again
  void dev_check_module_version();
  void dev_offer_module_download(bool update);
  void dev_module_done();
  void dev_module_failed(const std::string& error);
  void dev_refresh_modlink();
  void dev_modlink_click();
  void dev_shaders_click();
  void dev_shaders_uninstall();
  void dev_refresh_shaderslink();
  // Play's module steps: installed and not older than the served one. False stops the
  // click (the download was offered; Play runs again when it finishes).
  bool dev_module_ready_for_play();

  // The darkened menu background, or a null image.
  QImage load_menu_bg(int width, int height) const;
  void on_close();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void choose_fonts();
  CanvasText* add_text(QPointF pos, Anchor anchor, const QString& text, const QColor& fill, const QFont& font,
                       const QStringList& tags, int wrap = 0);
  QCheckBox* add_checkbox(QPointF pos, const QString& text, bool checked);
  void hover_gold(CanvasText* item);

  Dialogs& dialogs_;
  LauncherFonts fonts_;
  QString status_text_;
};

}  // namespace tarvsd
