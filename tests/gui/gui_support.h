#pragma once
// What window tests share: a Dialogs stand-in that answers from a script and records every
// call, screenshots into the build folder, and pointer events on canvas items.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QGraphicsItem>
#include <QImage>
#include <QWidget>

#include "core/dialogs.h"

namespace tarvsd {
class LauncherWindow;
}  // namespace tarvsd

namespace tarvsd::test {

class ScriptedDialogs : public Dialogs {
 public:
  struct Call {
    std::string kind;  // "pick_folder", "retry_cancel", "yes_no", "error", "warning", "info", "save_file"
    std::string title;
    std::string message;  // the start folder for pick_folder, the suggested file for save_file
  };

  // Answers, used in order; a picker without an answer left cancels, a question says no.
  // The dialog of a failed game is recorded as the box it stands for ("error", or "yes_no"
  // when it asks), its actions pressed in the order of `failure_presses` ("save_diagnostics",
  // "open_log_folder", "repair_module"; one not offered fails the test) before it answers.
  std::deque<std::optional<std::filesystem::path>> folder_answers;
  std::deque<std::optional<std::filesystem::path>> save_answers;
  std::deque<std::string> failure_presses;
  std::vector<GameFailure> failures;
  std::deque<bool> retry_answers;
  std::deque<bool> yes_no_answers;
  std::vector<Call> calls;

  std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                   const std::filesystem::path& start) override;
  bool ask_retry_cancel(const std::string& title, const std::string& message) override;
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  void show_error(const std::string& title, const std::string& message) override;
  void show_warning(const std::string& title, const std::string& message) override;
  void show_info(const std::string& title, const std::string& message) override;
  bool show_game_failure(const GameFailure& failure) override;
  std::optional<std::filesystem::path> pick_save_file(const std::string& title,
                                                      const std::filesystem::path& suggested) override;
};

// For window tests that press Play: module sources that never answer (the update check
// fails and Play goes on) and the font atlas the font swap installs, in `bin`/font_assets.
// The build's deployment is back when it ends.
class ScopedPlayDeployment {
 public:
  // `own_armor_port`: Play's armor service runs on a free port of its own, not 5051.
  explicit ScopedPlayDeployment(const std::filesystem::path& bin, bool own_armor_port = true);
  ~ScopedPlayDeployment();
  ScopedPlayDeployment(const ScopedPlayDeployment&) = delete;
  ScopedPlayDeployment& operator=(const ScopedPlayDeployment&) = delete;
};

// The launcher as a player opens it (every feature installed), shown, once its start has
// found the game (or found none) and Play takes clicks.
std::unique_ptr<LauncherWindow> open_launcher(Dialogs& dialogs);

// Grabs the widget and writes <build>/screenshots/<name>.png; returns the grabbed picture.
QImage save_screenshot(QWidget* widget, const std::string& name);
void save_image(const QImage& image, const std::string& name);

// Pointer events delivered through the canvas view, as a user's pointer would.
void hover(LauncherWindow& window, const QGraphicsItem* item);
void unhover(LauncherWindow& window);
void click(LauncherWindow& window, const QGraphicsItem* item);
// Where the middle of an item lies on the canvas's viewport.
QPoint centre_of(LauncherWindow& window, const QGraphicsItem* item);

// The cursor shape currently shown over the canvas.
Qt::CursorShape canvas_cursor(LauncherWindow& window);

// Runs the event loop until `done` holds; false when `limit` passed first.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
// Runs the event loop for `span`: for answers that should change nothing.
void pump_for(std::chrono::milliseconds span);

// Runs the event loop until the window's background picture and icon have arrived or are
// known to be missing; false when that takes longer than a test should wait.
bool wait_for_pictures(LauncherWindow& window);

}  // namespace tarvsd::test
