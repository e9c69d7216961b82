/*
 * Lets GUI tests drive a real launcher window without a person at the screen. Scripted dialogs
 * record each call and take their answers from queues the test fills beforehand, while a scoped
 * deployment points the module sources at the local machine. A test opens the window, which waits
 * for the launcher's start to end, then sends mouse events to the canvas and waits on conditions.
 * The waiting helpers run the Qt event loop on the calling thread, so queued signals and timers
 * are handled while a test waits. The program's own main sets up Qt before any test runs.
 */
#include "gui/gui_support.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/launcher_app.h"
#include "app/launcher_start.h"
#include "character/armor_service.h"
#include "net/deployment.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"
#include "window/launcher_window.h"

namespace tarvsd::test {

std::optional<std::filesystem::path> ScriptedDialogs::pick_folder(const std::string& title,
                                                                  const std::filesystem::path& start) {
  // Recorded before the queue is looked at, so a call without a scripted answer still shows up; it
  // then counts as cancelled.
  calls.push_back({"pick_folder", title, u8str(start)});
  if (folder_answers.empty()) return std::nullopt;
  auto answer = folder_answers.front();
  folder_answers.pop_front();
  return answer;
}

bool ScriptedDialogs::ask_retry_cancel(const std::string& title, const std::string& message) {
  calls.push_back({"retry_cancel", title, message});
  // With nothing scripted the answer is cancel, so a retry loop ends unless the test queues a true
  // for each further round.
  if (retry_answers.empty()) return false;
  bool a = retry_answers.front();
  retry_answers.pop_front();
  return a;
}

bool ScriptedDialogs::ask_yes_no(const std::string& title, const std::string& message) {
  calls.push_back({"yes_no", title, message});
  if (yes_no_answers.empty()) return false;
  bool a = yes_no_answers.front();
  yes_no_answers.pop_front();
  return a;
}

void ScriptedDialogs::show_error(const std::string& t, const std::string& m) { calls.push_back({"error", t, m}); }
void ScriptedDialogs::show_warning(const std::string& t, const std::string& m) { calls.push_back({"warning", t, m}); }
void ScriptedDialogs::show_info(const std::string& t, const std::string& m) { calls.push_back({"info", t, m}); }

bool ScriptedDialogs::show_game_failure(const GameFailure& failure) {
  failures.push_back(failure);
  while (!failure_presses.empty()) {
    const std::string press = failure_presses.front();
    // Taken off the queue before the action runs, because an action can come back to this object,
    // as saving diagnostics does when it asks for a file.
    failure_presses.pop_front();
    // Any name other than the first two selects the repair action.
    const std::function<void()>& action = press == "save_diagnostics"  ? failure.save_diagnostics
                                          : press == "open_log_folder" ? failure.open_log_folder
                                                                       : failure.repair_module;
    // Calling an empty std::function would throw, so an action that is not offered is reported as
    // a test failure and skipped.
    EXPECT_TRUE(action) << press << " is not offered";
    if (action) action();
  }
  return Dialogs::show_game_failure(failure);
}

std::optional<std::filesystem::path> ScriptedDialogs::pick_save_file(const std::string& title,
                                                                     const std::filesystem::path& suggested) {
  // The suggested path is stored as the call's message, which is where tests read it back.
  calls.push_back({"save_file", title, u8str(suggested)});
  if (save_answers.empty()) return std::nullopt;
  auto answer = save_answers.front();
  save_answers.pop_front();
  return answer;
}

ScopedPlayDeployment::ScopedPlayDeployment(const std::filesystem::path& bin, bool own_armor_port) {
  // Play's armor service on a free port: tests running side by side would meet on 5051,
  // and a taken port is something Play reports.
  if (own_armor_port) start_armor_server(0);
  write_file(bin / "font_assets" / "tarvsd_playfair.dds", "ATLAS");
  // Starts from the defaults so that only the module sources and the mirror manifest differ.
  Deployment d = Deployment::build_defaults();
  d.DEV_MODULE_SOURCES = {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c"};
  d.DEV_MODULE_MIRROR_MANIFEST = "http://127.0.0.1:9/m/manifest_module.json";
  set_deployment(d);
}

// Puts back the built-in defaults, not whatever deployment was set before, so these scopes should
// not be nested.
ScopedPlayDeployment::~ScopedPlayDeployment() { set_deployment(Deployment::build_defaults()); }

std::unique_ptr<LauncherWindow> open_launcher(Dialogs& dialogs) {
  auto window = build_launcher(dialogs);
  window->show();
  QApplication::processEvents();
  const LauncherStart* start = window->find<LauncherStart>();
  // EXPECT does not stop the function, so the window is returned even when the start failed or
  // timed out.
  EXPECT_TRUE(start && wait_until([start] { return start->started(); })) << "the launcher's start did not end";
  return window;
}

void save_image(const QImage& image, const std::string& name) {
  std::filesystem::create_directories(TARVSD_SCREENSHOT_DIR);
  image.save(QString::fromStdString(std::string(TARVSD_SCREENSHOT_DIR) + "/" + name + ".png"));
}

QImage save_screenshot(QWidget* widget, const std::string& name) {
  QImage shot = widget->grab().toImage();
  save_image(shot, name);
  return shot;
}

QPoint centre_of(LauncherWindow& window, const QGraphicsItem* item) {
  // Maps scene coordinates to the viewport at the moment of the call, so the point follows the
  // current scroll and scale.
  return window.canvas()->mapFromScene(item->sceneBoundingRect().center());
}

void hover(LauncherWindow& window, const QGraphicsItem* item) {
  // A graphics view receives its mouse events on the viewport, so they are sent there and not to
  // the view itself.
  QTest::mouseMove(window.canvas()->viewport(), centre_of(window, item));
  QApplication::processEvents();
}

void unhover(LauncherWindow& window) {
  // A corner of the canvas where nothing of the main view stands.
  QTest::mouseMove(window.canvas()->viewport(), QPoint(700, 100));
  QApplication::processEvents();
}

void click(LauncherWindow& window, const QGraphicsItem* item) {
  QTest::mouseClick(window.canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, centre_of(window, item));
  QApplication::processEvents();
}

Qt::CursorShape canvas_cursor(LauncherWindow& window) { return window.canvas()->viewport()->cursor().shape(); }

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit. The deadline is only looked at between rounds, so a slow handler can overrun it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending; the short sleep keeps the loop from
    // spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pump_for(std::chrono::milliseconds span) {
  // The condition never holds, so the wait lasts the full span and its false result is ignored.
  wait_until([] { return false; }, span);
}

bool wait_for_pictures(LauncherWindow& window) {
  return wait_until([&] { return !window.pictures_pending(); }, std::chrono::seconds(30));
}

}  // namespace tarvsd::test

int main(int argc, char** argv) {
  // QApplication reads this variable when constructed, so it must be set first. A value already in
  // the environment is kept, which allows a run on a visible display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Application fonts can only be added once the QApplication exists.
  QFontDatabase::addApplicationFont(TARVSD_ASSETS_DIR "/PlayfairDisplaySC-Regular.ttf");
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // As the launcher ends: background jobs a window started (an update check still waiting
  // on the network) end with the process instead of racing the libraries' exit handlers.
  std::fflush(stdout);
  // _Exit does not flush the C streams, so output still buffered would be lost without these
  // calls.
  std::fflush(stderr);
  std::_Exit(result);
}
