/*
 * Settles whether a Play click may go on with the game and the module on disk. The first step
 * stores the checked executable path in the shared play context, and the later ones read it there,
 * so it must run before them. From each step the click goes on, ends with a dialog, or is handed
 * over to the module download. Network and repair work runs in background jobs, and the click
 * still goes on when the module sources do not answer or a repair fails.
 */
#include "flows/play_checks.h"

#include "character/character_requests.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/timings.h"
#include "flows/download_support.h"
#include "flows/module_flow.h"
#include "module/module_channel.h"
#include "module/module_repair.h"
#include "window/background_job.h"
#include "window/launcher_state.h"

namespace tarvsd {
namespace fs = std::filesystem;

void GameCheckStep::run(const StepEnd& end) {
  const auto& path = play_.state.warband_path();
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as missing instead of
  // throwing out of the step.
  if (!path || path->empty() || !fs::is_regular_file(*path, ec)) {
    const std::string text = "Couldn't find mb_warband.exe. Use 'Change Warband path...'";
    end.fail(Error(ErrorKind::Disk, text),
             [&dialogs = play_.dialogs, text] { dialogs.show_error("Warband missing", text); });
    return;
  }
  play_.exe = *path;
  end.next();
}

// The module must be present and current before any file of the game is touched.
void ModuleInstalledStep::run(const StepEnd& end) {
  if (dev_module_installed(play_.exe)) return end.next();
  // False asks for a first install; offer_update passes true for a module that is there but old.
  end.hand_over([&modules = modules_] { modules.offer_download_for_play(false); });
}

void ModuleCurrentStep::offer_update(const StepEnd& end) {
  end.hand_over([&modules = modules_] { modules.offer_download_for_play(true); });
}

void ModuleCurrentStep::run(const StepEnd& end) {
  // A known update skips the network altogether: the click is handed over whatever the sources
  // would say.
  if (modules_.outdated()) return offer_update(end);
  // One wait for the network per click: Play is never held longer by sources that refuse,
  // stall or trickle.
  const auto deadline = std::chrono::steady_clock::now() + timings().play_network_deadline;
  // The character requests do not depend on the module: they go out beside the check and
  // their answers wait, unused, until the character step. An outdated module hands Play
  // over and they are dropped with the click's context, nothing written.
  play_.character = CharacterRequests::ask_ahead(play_.exe, deadline);
  play_.state.set_status("Checking for a module update...");
  // The job gets copies of the path and the deadline, so the worker does not read the play
  // context. The deadline is a point in time shared with the character requests: time one of them
  // uses does not lengthen the other's wait.
  run_job<PlayModuleCheck>("tarvsd-play-check", play_.jobs,
                           [exe = play_.exe, reuse = timings().module_manifest_reuse, deadline, lease = play_.lease()] {
                             return play_module_check(exe, reuse, deadline);
                           },
                           {.done =
                                [this, end](PlayModuleCheck check) {
                                  if (!end.active()) return;
                                  if (check == PlayModuleCheck::Outdated) modules_.mark_outdated();
                                  // The flag is read again rather than the answer alone, so an
                                  // update noted elsewhere while the job ran is offered too, even
                                  // when this check came back as Unreached.
                                  if (modules_.outdated()) return offer_update(end);
                                  if (check == PlayModuleCheck::Unreached) backend_unreached(play_);
                                  end.next();
                                },
                            .failed = [end](const Error&) { end.next(); }});
}

void backend_unreached(PlayContext& play) {
  // CharacterStep tests this flag before it reports unreached requests itself, and WatchersStep
  // adds the same text below its launch line.
  play.backend_unreached = true;
  play.state.set_status(BACKEND_UNREACHED);
}

void ModuleFilesStep::run(const StepEnd& end) {
  std::optional<Manifest> man = recent_module_manifest(timings().module_manifest_reuse);
  if (!man) {
    log_line("play: module file check skipped (no module manifest)");
    return end.next();
  }
  // The handle is kept so that stop() can end a repair under way. The manifest moves into the job,
  // which then needs nothing from this function.
  job_ = run_job<std::size_t, InstallReport>(
      "tarvsd-play-files", play_.jobs,
      [exe = play_.exe, man = std::move(*man), lease = play_.lease()](const JobProgress<InstallReport>& report,
                                                                       std::stop_token stop) {
        return repair_module_for_play(exe, man, install_status(report), install_stop(stop, report));
      },
      {.done = [end](std::size_t) { end.next(); },
       .failed =
           [this, end](const Error& error) {
             // A click that was stopped meanwhile gets no warning about its repair.
             if (!end.active()) return;
             log_line("play: module repair failed: " + repr(error));
             play_.dialogs.show_warning("Repair failed", "Could not repair the module files:\n" + error.text() +
                                                             "\n\nThe game starts anyway. If it fails, use "
                                                             "'Repair module'.");
             end.next();
           },
       .progress =
           [this](const InstallReport& report) {
             // Reports made while unpacking leave the status line as it is.
             if (!report.unpacking) play_.state.set_status(QString::fromStdString(report.text));
           }});
}

}  // namespace tarvsd
