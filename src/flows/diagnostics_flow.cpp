/*
 * Asks the player for a zip path, gathers and writes the diagnostics in a background job, then
 * shows the outcome and emits finished. activity_ marks the time from the start of the job to its
 * done or failed handler, and save() returns at once while it is set.
 */
#include "flows/diagnostics_flow.h"

#include <QDir>
#include <QStandardPaths>

#include <ctime>

#include "diagnostics/diagnostics_bundle.h"
#include "platform/utf8_path.h"
#include "window/background_job.h"
#include "window/launcher_state.h"
#include "window/launcher_window.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

constexpr const char* TITLE = "Save diagnostics";

fs::path default_folder() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The desktop path may be named without the folder being there, hence the second test.
  if (!desktop.isEmpty() && QDir(desktop).exists()) return u8path(desktop.toStdString());
  return u8path(QDir::homePath().toStdString());
}

}  // namespace

DiagnosticsFlow::DiagnosticsFlow(LauncherWindow& window) : window_(window) {}

void DiagnosticsFlow::save() {
  if (activity_) return;
  Dialogs& dialogs = window_.dialogs();
  const auto zip = dialogs.pick_save_file(TITLE, default_folder() / diagnostics_file_name(std::time(nullptr)));
  if (!zip) return;
  // Registered only after the path is chosen, so cancelling the dialog leaves nothing to end. A
  // refusal goes to the status text, and finished is not emitted.
  Activities::Started started = window_.activities().try_start(ActivityKind::Diagnostics);
  if (!started) return window_.state().set_status(QString::fromStdString(started.refusal));
  activity_ = std::move(started.activity);
  // The job gets its own copies of the zip path and the game path, so it does not read the
  // window's state while it runs.
  run_job<void>("tarvsd-diagnostics", this,
                [zip = *zip, exe = window_.state().warband_path(), lease = activity_.lease()] {
                  write_diagnostics(zip, gather_diagnostics(exe));
                },
                {.done =
                     [this, zip = *zip] {
                       // Ended before the box opens, so the activity is not held while the player
                       // reads it.
                       activity_.end();
                       window_.dialogs().show_info(TITLE,
                                                   "The diagnostics were saved to:\n" + u8str(zip) +
                                                       "\n\nPlease send that file to us (Discord) so we can see "
                                                       "what went wrong. It holds no access token or player GUID.");
                       emit finished(true);
                     },
                 .failed =
                     [this](const Error& error) {
                       activity_.end();
                       window_.dialogs().show_error(TITLE, "No diagnostics were saved: " + error.text());
                       emit finished(false);
                     }});
}

}  // namespace tarvsd
