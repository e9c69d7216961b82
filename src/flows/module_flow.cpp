/*
 * Drives the module's version check, install, repair and removal, each as a background job whose
 * handlers update the window. Install and repair first test the Modules folder, then register an
 * activity and hold Play through begin_work, and both their success and failure handlers undo this
 * with end_work. Removal does the same registering and holding by itself. Whether the game starts
 * after an install depends on `play_after_install_`, which each entry point sets before making the
 * offer.
 */
#include "flows/module_flow.h"

#include <fmt/printf.h>

#include "core/log.h"
#include "core/repr.h"
#include "flows/download_support.h"
#include "game/game_layout.h"
#include "module/module_channel.h"
#include "module/module_repair.h"
#include "platform/file_removal.h"
#include "platform/utf8_path.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

struct VersionCheck {
  bool outdated = false;
  std::string message;
  long long shown = 0;  // the version for the label
};

}  // namespace

ModuleFlow::ModuleFlow(LauncherWindow& window, MainView& main) : window_(window), state_(window.state()), main_(main) {
  main_.module_link()->on_click = [this] { modlink_click(); };
  main_.repair_link()->on_click = [this] { start_repair(); };
}

// Compares the installed version with the served manifest on a worker, with a 10 s limit passed to
// the fetch. It needs an installed module; otherwise it returns without touching the status line
// or the label.
void ModuleFlow::check_module_version() {
  const auto& path = state_.warband_path();
  if (!path || !dev_module_installed(*path)) return;
  const fs::path exe = *path;
  // Remembered so the result can be recognised as stale: if this is 0 and the counter is 1 when
  // the job ends, an install or repair began meanwhile and the answer is dropped.
  const unsigned installs_before = installs_started_;
  run_job<std::optional<VersionCheck>>(
      "tarvsd-module-check", this,
      [exe]() -> std::optional<VersionCheck> {
        try {
          const Manifest man = dev_fetch_module_manifest(std::chrono::milliseconds(10000));
          const long long have = dev_installed_version(exe);
          const long long want = manifest_int(man, "module_version");
          VersionCheck found;
          found.outdated = module_outdated(have, want);
          found.message = found.outdated
                              ? fmt::sprintf("Module update available (v%d -> v%d) - press Play to update.", have, want)
                              : fmt::sprintf("Module up to date (v%d).", want);
          // An installed version of 0 gives the label nothing to show, so the served one is used:
          // have 0 and want 5 shows 5, while have 3 and want 5 shows 3.
          found.shown = have != 0 ? have : want;
          return found;
        } catch (const std::exception& e) {
          // The error ends here as an empty result, which the done handler ignores, so the screen
          // stays as it was.
          log_line("module version check failed: " + repr(e));
          return std::nullopt;
        }
      },
      {.done = [this, installs_before](std::optional<VersionCheck> found) {
        // An install started meanwhile has put the newer word on screen.
        if (!found || installs_started_ != installs_before || downloading_) return;
        // Only raised here, never lowered: a finished install or repair is what clears it.
        if (found->outdated) outdated_ = true;
        state_.set_status(q(found->message));
        main_.show_module_version(found->shown);
      }});
}

void ModuleFlow::offer_download_for_play(bool update) {
  // The module link and the repair link set this to false before their offer, so it has to be set
  // again for each offer that comes from Play.
  play_after_install_ = true;
  offer_download(update);
}

void ModuleFlow::offer_download(bool update) {
  Dialogs& dialogs = window_.dialogs();
  const bool yes =
      update ? dialogs.ask_yes_no("Update the module",
                                  "A newer Tarvesh Drovane module version is available.\n\n"
                                  "Download it now (~430 MB)? Play continues automatically when it finishes.")
             : dialogs.ask_yes_no("Install the module",
                                  "The Tarvesh Drovane module is not installed for this Warband copy yet.\n\n"
                                  "Download it now from the dev server (~430 MB)? Play continues automatically "
                                  "when it finishes.");
  // The path is read after the answer and copied, so the folder check and the install that follows
  // work on the same game copy even if the setting changes in between.
  if (!yes || !state_.warband_path()) return;
  const fs::path exe = *state_.warband_path();
  when_folder_ready(window_, this, game_dir(exe) / MODULES_DIR,
                    "Windows does not let the launcher write there. Right-click the launcher, choose Run as "
                    "administrator, then press Play again.",
                    [this, exe] { start_install(exe); });
}

// Only asks the register and reserves nothing, so a task may still be refused later by begin_work.
// An empty reason means the task may start.
bool ModuleFlow::refused(ActivityKind kind) {
  const std::string why = window_.activities().refusal(kind);
  if (!why.empty()) state_.set_status(q(why));
  return !why.empty();
}

// Claims everything an install or repair needs, with the register first: on a refusal nothing else
// has changed, so the caller can simply return. After true, end_work must run exactly once to
// balance the hold on Play.
bool ModuleFlow::begin_work(ActivityKind kind) {
  Activities::Started started = window_.activities().try_start(kind);
  if (!started) {
    state_.set_status(q(started.refusal));
    return false;
  }
  activity_ = std::move(started.activity);
  state_.hold_play();
  downloading_ = true;
  main_.show_module_link(ModuleLink::Downloading);
  // Also counts repairs, since they make a pending version check stale in the same way.
  ++installs_started_;
  return true;
}

void ModuleFlow::end_work() {
  // Must be cleared before refresh_modlink, which would otherwise keep showing the link as
  // downloading.
  downloading_ = false;
  activity_.end();
  state_.release_play();
  refresh_modlink();
}

void ModuleFlow::start_install(const fs::path& exe) {
  // Time has passed since the offer, with a question and a folder check in between, so the
  // register is asked again here.
  if (!begin_work(ActivityKind::ModuleInstall)) return;
  state_.set_status("Downloading the module...");
  install_ = run_job<void, InstallReport>(
      "tarvsd-module-install", this,
      [exe, lease = activity_.lease()](const JobProgress<InstallReport>& report, std::stop_token stop) {
        try {
          dev_install_module(exe, install_status(report), install_stop(stop, report));
        } catch (const std::exception& e) {
          // Converted only to tell a cancellation from a failure in the log. The original
          // exception is thrown on, so that the job ends in its failed handler.
          const Error error = error_from(e);
          log_line(error.cancelled() ? "module download cancelled" : "module install failed: " + repr(error));
          throw;
        }
      },
      {.done = [this] { module_done(); },
       .failed = [this](const Error& error) { module_failed(error); },
       .progress =
           [this](const InstallReport& report) {
             // An unpacking report carries an empty text. Testing the flag first keeps that from
             // blanking the status line, and from this point the activity can no longer be
             // cancelled.
             if (report.unpacking) activity_.set_cancellable(false);
             else state_.set_status(q(report.text));
           }});
  // Set after the job has started because the handle exists only then; the lambda keeps its own
  // copy of it.
  activity_.set_stop([job = install_] { job.stop(); });
}

void ModuleFlow::module_done() {
  // Play's hold and the activity are given up before the signal, so whoever continues Play from it
  // finds neither in the way.
  end_work();
  outdated_ = false;
  // With the window closing, the install still counts as done but no game is started.
  if (play_after_install_ && !window_.is_closing()) {
    state_.set_status("Module installed. Starting the game...");
    emit installed_for_play();
  } else {
    state_.set_status("Module installed.");
  }
}

void ModuleFlow::module_failed(const Error& error) {
  // Comes before the error box, so Play is not held while the box waits for an answer.
  end_work();
  // Stopped by the player, or by the launcher's end: nothing to tell.
  if (error.cancelled() || window_.is_closing()) {
    state_.set_status(DOWNLOAD_CANCELLED);
    return;
  }
  state_.set_status("Module download failed.");
  window_.dialogs().show_error("Download failed", "Could not install the module:\n" + error.text() +
                                                      "\n\nCheck your connection and try Play again.");
}

void ModuleFlow::start_repair() {
  // The cheap tests come first, and nothing is reserved yet: run_repair registers the activity
  // once the folder check has passed.
  if (!state_.btn_enabled() || refused(ActivityKind::ModuleRepair)) return;
  if (!state_.warband_path()) {
    window_.dialogs().show_error("Warband missing", "Set the Warband path first ('Change Warband path...').");
    return;
  }
  if (!dev_module_installed(*state_.warband_path())) {
    // Nothing to repair: what the player needs is the module itself.
    play_after_install_ = false;
    // From here on this is an ordinary install that ends with a status text and does not start the
    // game.
    offer_download(false);
    return;
  }
  const fs::path exe = *state_.warband_path();
  when_folder_ready(window_, this, game_dir(exe) / MODULES_DIR,
                    "Windows does not let the launcher write there. Right-click the launcher, choose Run as "
                    "administrator, then choose Repair module again.",
                    [this, exe] { run_repair(exe); });
}

void ModuleFlow::run_repair(const fs::path& exe) {
  if (!begin_work(ActivityKind::ModuleRepair)) return;
  state_.set_status("Checking the module files...");
  install_ = run_job<RepairOutcome, InstallReport>(
      "tarvsd-module-repair", this,
      [exe, lease = activity_.lease()](const JobProgress<InstallReport>& report, std::stop_token stop) {
        try {
          // Uses the same two adapters as the install, so status texts and the unpacking signal
          // arrive in the same form.
          return repair_module(exe, install_status(report), install_stop(stop, report));
        } catch (const std::exception& e) {
          const Error error = error_from(e);
          log_line(error.cancelled() ? "module repair cancelled" : "module repair failed: " + repr(error));
          throw;
        }
      },
      {.done =
           [this, exe](const RepairOutcome& outcome) {
             end_work();
             outdated_ = false;  // every listed file is the served one now, and the marker says so
             // The version is read back from disk after the repair; a value of 0 or below leaves
             // the label unchanged.
             if (const long long version = dev_installed_version(exe); version > 0) main_.show_module_version(version);
             state_.set_status(q(repair_outcome_text(outcome)));
           },
       .failed =
           [this](const Error& error) {
             // Needed on this path too: without it Play would stay held and the link would stay on
             // downloading.
             end_work();
             if (error.cancelled() || window_.is_closing()) {
               state_.set_status("Repair cancelled.");
               return;
             }
             state_.set_status("Module repair failed.");
             window_.dialogs().show_error("Repair failed", "Could not repair the module:\n" + error.text() +
                                                               "\n\nCheck your connection and try again.");
           },
       .progress =
           [this](const InstallReport& report) {
             if (report.unpacking) activity_.set_cancellable(false);
             else state_.set_status(q(report.text));
           }});
  activity_.set_stop([job = install_] { job.stop(); });
}

// A running download or repair takes precedence over what is on disk, because the module's files
// are in flux then. If the disk test throws, the link keeps its last state.
void ModuleFlow::refresh_modlink() {
  if (downloading_) return main_.show_module_link(ModuleLink::Downloading);
  try {
    const bool installed = state_.warband_path() && dev_module_installed(*state_.warband_path());
    main_.show_module_link(installed ? ModuleLink::Installed : ModuleLink::NotInstalled);
  } catch (...) {
  }
}

// One link serves both directions: with the module on disk it offers removal, otherwise the
// download. The test is made at the click, not taken from the link's text.
void ModuleFlow::modlink_click() {
  if (!state_.btn_enabled() || refused(ActivityKind::ModuleInstall)) return;
  if (!state_.warband_path()) {
    window_.dialogs().show_error("Warband missing", "Set the Warband path first ('Change Warband path...').");
    return;
  }
  const fs::path exe = *state_.warband_path();
  if (dev_module_installed(exe)) {
    if (window_.dialogs().ask_yes_no("Uninstall the module",
                                     "Remove the Tarvesh Drovane module from this Warband copy?\n\n"
                                     "Your characters and progress live on the server and are not affected."))
      uninstall(exe);
    return;
  }
  play_after_install_ = false;
  offer_download(false);
}

// Hundreds of megabytes of files: removed in the background, Play held meanwhile.
void ModuleFlow::uninstall(const fs::path& exe) {
  // A removal registers under the install's kind, so the register treats the two alike. It leaves
  // `downloading_` false, so the link does not claim a download.
  Activities::Started started = window_.activities().try_start(ActivityKind::ModuleInstall);
  if (!started) return state_.set_status(q(started.refusal));
  activity_ = std::move(started.activity);
  activity_.set_close_question({});  // a removal is not stopped half-way; closing waits for it
  state_.hold_play();
  run_job<void>("tarvsd-module-remove", this,
                [folder = module_dir(exe, DROVANE_MODULE), lease = activity_.lease()] {
                  // The recursive delete runs only on an existing directory whose last component
                  // is the module's own name. If the folder is already gone, nothing is deleted
                  // and the job still ends as done.
                  if (fs::is_directory(folder) && folder.filename() == u8path(DROVANE_MODULE))
                    platform::remove_tree(folder);
                },
                {.done =
                     [this] {
                       // Both handlers end the activity and release Play before refreshing the
                       // link, which then shows what the disk really holds, also after a removal
                       // that failed part-way.
                       activity_.end();
                       state_.release_play();
                       state_.set_status("Module uninstalled.");
                       refresh_modlink();
                     },
                 .failed =
                     [this](const Error& error) {
                       activity_.end();
                       state_.release_play();
                       log_line("module uninstall failed: " + repr(error));
                       window_.dialogs().show_error("Uninstall failed", error.text());
                       refresh_modlink();
                     }});
}

}  // namespace tarvsd
