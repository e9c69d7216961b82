// A game that fails, from the window: the dialog with the end of the game's log, its
// "Save diagnostics...", "Open log folder" and "Repair module", and the dialog itself as the
// player sees it.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/zip_unpack.h"
#include "core/app_environment.h"
#include "core/settings.h"
#include "core/timings.h"
#include "flows/diagnostics_flow.h"
#include "flows/play_flow.h"
#include "game/launch_watch.h"
#include "gui/gui_support.h"
#include "platform/utf8_path.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"
#include "window/launcher_window.h"
#include "window/qt_dialogs.h"
#include "window/views/main_view.h"

namespace tarvsd::test {

// Folders handed to the desktop, instead of a file manager.
class FolderRecorder : public QObject {
  Q_OBJECT

 public:
  // Qt hands file: URLs to the slot named here as a string, so the class needs Q_OBJECT and `open`
  // must stay a slot. The handler is registered for the whole process, which is why the destructor
  // takes it off again.
  FolderRecorder() { QDesktopServices::setUrlHandler("file", this, "open"); }
  ~FolderRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
  std::vector<std::string> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

namespace {
namespace fs = std::filesystem;

std::string numbered_lines(int from, int to, const char* sep) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "rgl line " + std::to_string(i) + (i < to ? sep : "");
  return out;
}

class GameFailureTest : public ::testing::Test {
 protected:
  // Twenty checks 30 ms apart span about 600 ms. A game with run_ms=1000 outlasts that and counts
  // as a later exit, while one without run_ms ends inside it.
  GameFailureTest() {
    timings().early_exit_checks = 20;
    timings().early_exit_interval = Ms(30);
  }
  ~GameFailureTest() override { timings() = saved_; }

  // Declared first because the members below build their paths from it; it is also destroyed after
  // them.
  TempDir dir;
  ScopedAppEnvironment env{dir.path() / "bin"};
  ScopedEnvVar home{"HOME", u8str(dir / "home")};
  ScopedEnvVar appdata{"APPDATA", u8str(dir / "appdata")};
  ScopedPlayDeployment play_deployment{dir.path() / "bin"};
  ScriptedDialogs dialogs;
  FolderRecorder folders;
  // Initialised before the constructor body shortens the timings, so it holds the values the
  // destructor puts back.
  Timings saved_ = timings();
};

TEST_F(GameFailureTest, AFailedGameShowsTheEndOfItsLogAndOffersItsHelp) {
  struct Case {
    const char* name;
    std::string control;
    std::string title;  // of the failure dialog; empty: none
    std::string status;
  };
  std::string lines;
  // The game writes 35 lines, more than the dialog shows, so the test can tell a tail from the
  // whole log.
  for (int i = 1; i <= 35; ++i) lines += "rgl_log=rgl line " + std::to_string(i) + "\n";
  const Case cases[] = {
      {"ends at once", "exit_code=1\n" + lines, "Warband didn't start",
       "Warband exited immediately (code 1).\nIt did not start properly."},
      {"crashes later", "run_ms=1000\nexit_code=3\n" + lines, "Warband closed unexpectedly",
       "Warband closed with an error (code 3)."},
      {"ends well later", "run_ms=1000\nexit_code=0\n" + lines, "", "Warband closed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path exe = make_game_folder(dir / c.name, c.control);
    // The path has to be in the settings before the window is opened and Play is clicked.
    update_config([&](Json& s) { s["warband_path"] = u8str(exe); });
    // The fixture is shared by all three cases, so recorded calls and leftover answers are cleared
    // before each one.
    dialogs = {};
    folders.opened.clear();
    const fs::path zip = dir / c.name / "diagnostics.zip";
    dialogs.save_answers = {zip};
    // These run in this order when the failure dialog is shown. The case with no title queues
    // none, since it expects no dialog.
    if (!c.title.empty()) dialogs.failure_presses = {"open_log_folder", "repair_module", "save_diagnostics"};
    auto w = open_launcher(dialogs);
    int repairs = 0;
    QObject::connect(w->find<PlayFlow>(), &PlayFlow::repair_module_requested, w.get(), [&] { ++repairs; });
    bool saved = false;
    QObject::connect(w->find<DiagnosticsFlow>(), &DiagnosticsFlow::finished, w.get(), [&](bool ok) { saved = ok; });

    // "Repair module" starts the module's repair, whose own words follow the game's.
    std::vector<std::string> statuses;
    // Keeps the whole history: the repair sets its own status soon after the game's, so looking
    // only at the current text could miss the expected one.
    QObject::connect(&w->state(), &LauncherState::status_changed, w.get(),
                     [&](const QString& text) { statuses.push_back(text.toStdString()); });
    click(*w, w->main_view().play_entry());
    ASSERT_TRUE(wait_until([&] { return std::find(statuses.begin(), statuses.end(), c.status) != statuses.end(); }))
        << w->state().status_text().toStdString();
    if (c.title.empty()) {
      // No event marks a dialog that does not come, so the loop runs a little longer to give a
      // late one time to appear.
      pump_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(dialogs.failures.empty());
      EXPECT_TRUE(dialogs.calls.empty());
      continue;
    }
    // Saving reports its end through the `finished` signal, so the checks below wait for it; on a
    // timeout the launcher's log is printed.
    ASSERT_TRUE(wait_until([&] { return saved; })) << read_file(app_environment().log_path());
    ASSERT_EQ(dialogs.failures.size(), 1u);
    const GameFailure& failure = dialogs.failures[0];
    EXPECT_EQ(failure.title, c.title);
    EXPECT_EQ(failure.log_tail, numbered_lines(6, 35, "\n"));
    EXPECT_TRUE(failure.repair_module) << "the module is installed";
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(folders.opened, std::vector<std::string>{u8str(exe.parent_path())});

    // The zip went where the player chose, starting from the desktop or home folder.
    const auto first_of = [&](const std::string& kind) {
      // `calls` mixes every kind of dialog in the order shown. A missing kind gives end(), so each
      // result is asserted before it is dereferenced.
      return std::find_if(dialogs.calls.begin(), dialogs.calls.end(), [&](const auto& call) { return call.kind == kind; });
    };
    const auto asked = first_of("save_file");
    ASSERT_NE(asked, dialogs.calls.end());
    // rfind with position 0 can match only at the start, which makes this a prefix test that
    // leaves the rest of the file name open.
    EXPECT_EQ(fs::path(asked->message).filename().string().rfind("TarveshDrovane-diagnostics-", 0), 0u);
    // HOME points to this folder through the fixture, so the suggestion does not depend on the
    // real user's home.
    EXPECT_EQ(fs::path(asked->message).parent_path(), dir / "home");
    const auto told = first_of("info");
    ASSERT_NE(told, dialogs.calls.end());
    EXPECT_EQ(told->title, "Save diagnostics");
    EXPECT_NE(told->message.find(u8str(zip)), std::string::npos);
    ZipReader reader(zip);
    EXPECT_NE(std::find(reader.names().begin(), reader.names().end(), "rgl_log.txt"), reader.names().end());
  }
}

// The dialog with Qt's widgets: a screenshot, its actions keep it open, "Repair module"
// closes it, and Yes answers the question.
TEST_F(GameFailureTest, TheDialogShowsTheLogAndItsButtons) {
  QtDialogs qt;
  int saves = 0, opens = 0, repairs = 0;
  GameFailure failure{.title = "Warband didn't start",
                      .message = early_exit_message(1, dir.path(), false),
                      .log_tail = numbered_lines(6, 35, "\n"),
                      .save_diagnostics = [&] { ++saves; },
                      .open_log_folder = [&] { ++opens; },
                      .repair_module = [&] { ++repairs; }};
  // Runs `act` on the dialog once it is open.
  const auto when_open = [](std::function<void(QWidget*)> act) {
    // show_game_failure blocks until the dialog closes, so whatever acts on the dialog must be
    // scheduled beforehand. The timer fires inside the dialog's own event loop and looks every 10
    // ms for a modal widget.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, act] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      // The timer is still emitting timeout and owns the running lambda, so it must not be deleted
      // directly here; the deletion waits for the event loop.
      poll->deleteLater();
      act(dialog);
    });
    poll->start(10);
  };
  // Buttons are found by object name, the same names that ScriptedDialogs takes as presses.
  const auto press = [](QWidget* dialog, const char* name) { dialog->findChild<QPushButton*>(name)->click(); };
  const auto standard = [](QWidget* dialog, QDialogButtonBox::StandardButton which) {
    dialog->findChild<QDialogButtonBox*>()->button(which)->click();
  };

  when_open([&](QWidget* dialog) {
    dialog->adjustSize();
    save_screenshot(dialog, "game_failure_dialog");
    const auto* log = dialog->findChild<QPlainTextEdit*>();
    EXPECT_TRUE(log && log->isReadOnly());
    EXPECT_EQ(log->toPlainText().toStdString(), numbered_lines(6, 35, "\n"));
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Warband didn't start");
    press(dialog, "save_diagnostics");
    press(dialog, "open_log_folder");
    EXPECT_TRUE(dialog->isVisible()) << "the actions leave it open";
    // Needed to end the blocking call below, since the two actions before it leave the dialog
    // open.
    standard(dialog, QDialogButtonBox::Close);
  });
  EXPECT_FALSE(qt.show_game_failure(failure));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(repairs, 0);

  // No Close is pressed here: the call below returns only if "Repair module" closes the dialog
  // itself.
  when_open([&](QWidget* dialog) { press(dialog, "repair_module"); });
  EXPECT_FALSE(qt.show_game_failure(failure));
  EXPECT_EQ(repairs, 1);

  // The restore question, no log found, no repair (the module is not installed).
  failure.question = true;
  failure.message = early_exit_message(1, dir.path(), true);
  failure.log_tail.clear();
  // An empty action means the repair is not offered, and an empty log tail likewise leaves out the
  // text box; the dialog must omit both widgets rather than show them disabled or blank.
  failure.repair_module = nullptr;
  when_open([&](QWidget* dialog) {
    EXPECT_FALSE(dialog->findChild<QPushButton*>("repair_module"));
    EXPECT_FALSE(dialog->findChild<QPlainTextEdit*>());
    save_screenshot(dialog, "game_failure_question");
    standard(dialog, QDialogButtonBox::Yes);
  });
  // Yes is the one answer in this test that returns true; Close and "Repair module" both gave
  // false.
  EXPECT_TRUE(qt.show_game_failure(failure));
}

}  // namespace
}  // namespace tarvsd::test

#include "game_failure_test.moc"
