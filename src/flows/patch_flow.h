#pragma once
// The Native patch in the window: the download view's status line, the install and revert
// tasks its cards and links start, the automatic patch update, and the end of every window
// task (which the launcher update shares). One task runs at a time, an activity in the
// window's register (the state is busy meanwhile); its work runs in the background and
// reports to the progress bar.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <QObject>

#include "core/activities.h"
#include "net/download.h"
#include "updates/task_outcome.h"

namespace tarvsd {

class DownloadView;
class LauncherState;
class LauncherWindow;
class ProgressBarPanel;

class PatchFlow : public QObject {
  Q_OBJECT

 public:
  PatchFlow(LauncherWindow& window, DownloadView& view, ProgressBarPanel& bar);

  // Puts the download view on screen (not while a task runs).
  void show_download_view();
  // The status line at once from the patch record, then from the patch manifest in the
  // background.
  void refresh_dl_status();

  // The card tasks and the revert link's: checks, a question, then the task.
  void start_install(bool include_reshade);
  void start_revert();

  // The newest base patch without questions, once per run at most (after an update check
  // offered a patch and the player ticked automatic updates).
  void auto_apply_patch();
  bool auto_attempted() const { return auto_attempted_; }

  // Ends a task: its activity ended (busy cleared), the status line refreshed, an update
  // check asked for, and the outcome told (a failure also on the bar, with the log shown in
  // the file manager).
  void finish_task(const TaskOutcome& outcome);

 signals:
  // An update check should run now (after a task, or from the re-check link).
  void update_check_wanted();

 private:
  std::optional<std::filesystem::path> warband_dir() const;
  // Asks whether the game runs, in the background, then runs the checks before a task and
  // `then` with the game folder when they pass. Clicks meanwhile are dropped.
  void preflight_then(std::function<void(const std::filesystem::path&)> then);
  // Runs a task of the download view in the background, ended by finish_task.
  // Registers the task (the state is busy while it runs); says why not on the view's status line.
  bool start_task(ActivityKind kind);
  void run_task(const char* name, std::function<std::string(const ProgressFn&, std::stop_token)> work);
  // A task the player (or the launcher's end) stopped: no dialog, the bar says so.
  void finish_cancelled();
  void recheck_click();
  void auto_finish(bool ok, const std::string& message);

  LauncherWindow& window_;
  LauncherState& state_;
  DownloadView& view_;
  ProgressBarPanel& bar_;
  bool auto_attempted_ = false;
  bool probing_ = false;
  Activity task_;  // the install, revert or automatic update that runs
};

}  // namespace tarvsd
