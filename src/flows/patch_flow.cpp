/*
 * Runs patch installs, reverts and automatic updates as background jobs that report to one
 * progress bar. A click first goes through a game probe and the preflight checks, then a question,
 * then registration in `task_`, and only then does the work start. The automatic update skips the
 * probe and the questions and has its own ending. Each ending releases `task_` before it refreshes
 * the status line.
 */
#include "flows/patch_flow.h"

#include <QTimer>

#include "core/timings.h"
#include "flows/download_support.h"
#include "game/game_layout.h"
#include "game/game_probe.h"
#include "patch/release_manifest.h"
#include "updates/download_view.h"
#include "updates/patch_tasks.h"
#include "window/background_job.h"
#include "window/desktop_links.h"
#include "window/launcher_window.h"
#include "window/views/download_view.h"
#include "window/views/progress_bar_panel.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

PatchFlow::PatchFlow(LauncherWindow& window, DownloadView& view, ProgressBarPanel& bar)
    : window_(window), state_(window.state()), view_(view), bar_(bar) {
  view_.base_card()->on_click = [this] { start_install(false); };
  view_.reshade_card()->on_click = [this] { start_install(true); };
  view_.revert_link()->on_click = [this] { start_revert(); };
  view_.recheck_link()->on_click = [this] { recheck_click(); };
  connect(&view_, &DownloadView::shown, this, [this] {
    bar_.hide();  // a finished task's bar is not carried into a fresh visit
    refresh_dl_status();
  });
  // The bar belongs to this view's visit; a task running over the main view shows it anew.
  connect(&view_, &DownloadView::hidden, this, [this] { bar_.hide(); });
}

std::optional<fs::path> PatchFlow::warband_dir() const {
  if (const auto& exe = state_.warband_path()) return game_dir(*exe);
  return std::nullopt;
}

void PatchFlow::show_download_view() { window_.open_view(view_); }

void PatchFlow::refresh_dl_status() {
  const auto dir = warband_dir();
  // The quick answer comes from the local patch record; without a game folder there is no record
  // to read.
  const PatchStatusNow now = patch_status_now(dir ? patch_state(*dir) : std::nullopt);
  view_.set_status(q(now.text));
  view_.set_revert_shown(now.show_revert);
  if (!dir) {
    // Without a game there are no files to compare: nothing is installed.
    view_.set_status(q(patch_status_text(std::nullopt, std::nullopt, false)));
    return;
  }
  // The slower answer replaces the first text when it arrives. There is no failed handler, so
  // after an error the first text stays.
  run_job<std::string>("tarvsd-patch-status", this, [d = *dir] { return check_patch_status(d); },
                       {.done = [this](std::string text) { view_.set_status(q(text)); }});
}

void PatchFlow::recheck_click() {
  if (state_.busy()) return;
  view_.set_status(STATUS_CHECKING_TEXT);
  refresh_dl_status();
  emit update_check_wanted();
}

void PatchFlow::preflight_then(std::function<void(const fs::path&)> then) {
  if (state_.busy() || probing_) return;
  // Covers the gap before a task is registered, when the state is not busy yet; both handlers have
  // to clear it or later clicks would be dropped for good.
  probing_ = true;
  // Reading the process list may take seconds: never on the window's thread.
  JobHandlers<bool> handlers;
  handlers.done = [this, then](bool running) {
    probing_ = false;
    // Busy state and path are read now rather than at the click, because either may have changed
    // while the process list was read. The answer already obtained is wrapped in a function, so
    // the preflight does not probe again on the window's thread.
    const auto dir =
        patch_preflight(state_.busy(), state_.warband_path(), window_.dialogs(), [running] { return running; });
    if (dir) then(*dir);
  };
  handlers.failed = [this](const Error&) { probing_ = false; };
  run_job<bool>(
      "tarvsd-game-probe", this, [] { return warband_running(); }, std::move(handlers));
}

// On success `task_` owns the registration until one of the finish methods ends it.
bool PatchFlow::start_task(ActivityKind kind) {
  Activities::Started started = window_.activities().try_start(kind);
  if (!started) {
    view_.set_status(q(started.refusal));
    return false;
  }
  task_ = std::move(started.activity);
  return true;
}

// Needs a successful start_task first, since both the lease and the stop belong to the activity in
// `task_`.
void PatchFlow::run_task(const char* name, std::function<std::string(const ProgressFn&, std::stop_token)> work) {
  JobHandlers<std::string, BarReport> handlers;
  handlers.done = [this](std::string message) { finish_task({true, message}); };
  handlers.failed = [this](const Error& error) {
    // An error that arrives while the window closes is treated like a cancellation, so no dialog
    // holds up the closing.
    if (error.cancelled() || window_.is_closing()) return finish_cancelled();
    finish_task({false, error.text()});
  };
  handlers.progress = [this](BarReport r) { bar_.set_progress(r.fraction, r.text); };
  const JobHandle job = run_job<std::string, BarReport>(
      name, this,
      [work = std::move(work), lease = task_.lease()](const JobProgress<BarReport>& report, std::stop_token stop) {
        return work(report_to_bar(report), stop);
      },
      std::move(handlers));
  task_.set_stop([job] { job.stop(); });
}

void PatchFlow::start_install(bool include_reshade) {
  preflight_then([this, include_reshade](const fs::path& dir) {
    // The question comes before the registration: the other way round, a "no" would leave the
    // state busy with no job to end it.
    if (!confirm_patch_install(dir, include_reshade, window_.dialogs()) || !start_task(ActivityKind::PatchInstall))
      return;
    bar_.set_progress(0.0, INSTALL_START_TEXT);
    run_task("tarvsd-patch-install", [dir, include_reshade](const ProgressFn& progress, std::stop_token stop) {
      return patch_install_task(dir, include_reshade, progress, stop);
    });
  });
}

// A revert only copies files back: it is not stopped half-way, and closing waits for it.
void PatchFlow::start_revert() {
  preflight_then([this](const fs::path& dir) {
    if (!confirm_patch_revert(dir, window_.dialogs()) || !start_task(ActivityKind::PatchRevert)) return;
    bar_.set_progress(0.0, REVERT_START_TEXT);
    run_task("tarvsd-patch-revert",
             [dir](const ProgressFn& progress, std::stop_token) { return patch_revert_task(dir, progress); });
    // Has to follow run_task, which has just installed a stop of its own; the empty one replaces
    // it.
    task_.set_stop({});
  });
}

void PatchFlow::auto_apply_patch() {
  const auto dir = auto_patch_update_folder(state_.busy(), state_.warband_path());
  // Asked beforehand so that a refusal stays off the status line and does not use up the one
  // attempt. It is also why the result of start_task is not tested below.
  if (!dir || !window_.activities().refusal(ActivityKind::PatchInstall).empty()) return;
  auto_attempted_ = true;
  start_task(ActivityKind::PatchInstall);
  bar_.set_progress(0.0, AUTO_UPDATE_START_TEXT);
  const JobHandle job = run_job<std::string, BarReport>(
      "tarvsd-auto-update", this,
      [d = *dir, lease = task_.lease()](const JobProgress<BarReport>& report, std::stop_token stop) {
        return auto_patch_update_task(d, report_to_bar(report), stop);
      },
      {.done = [this](std::string message) { auto_finish(true, message); },
       .failed =
           [this](const Error& error) { auto_finish(false, error.cancelled() ? DOWNLOAD_CANCELLED : error.text()); },
       .progress = [this](BarReport r) { bar_.set_progress(r.fraction, r.text); }});
  task_.set_stop([job] { job.stop(); });
}

void PatchFlow::auto_finish(bool ok, const std::string& message) {
  task_.end();
  const AutoFinishBar end = auto_finish_bar(ok, message);
  bar_.set_progress(end.fraction, end.text);
  refresh_dl_status();
  emit update_check_wanted();
  // The flow is the timer's context object, so the bar is not touched if the flow is destroyed
  // before the delay ends.
  if (end.hide_later) QTimer::singleShot(timings().auto_update_bar_hide, this, [this] { bar_.set_progress(0.0, ""); });
}

// Unlike the other endings it asks for no update check; only the label and the status line change.
void PatchFlow::finish_cancelled() {
  task_.end();
  bar_.set_label(DOWNLOAD_CANCELLED);
  refresh_dl_status();
}

void PatchFlow::finish_task(const TaskOutcome& outcome) {
  // Ended before the signal and the outcome dialog, so an update check or a click meanwhile does
  // not find the state busy with a task that is over.
  task_.end();
  refresh_dl_status();
  emit update_check_wanted();
  const auto log_file =
      report_task_outcome(outcome, window_.dialogs(), [this](const std::string& text) { bar_.set_label(text); });
  if (log_file) show_file_in_file_manager(*log_file);
}

}  // namespace tarvsd
