#include "flows/play_checks.h"

#include "character/character_requests.h"
#include "core/timings.h"
#include "flows/module_flow.h"
#include "module/module_channel.h"
#include "window/background_job.h"
#include "window/launcher_state.h"

namespace tarvsd {
namespace fs = std::filesystem;

void GameCheckStep::run(const StepEnd& end) {
  const auto& path = play_.state.warband_path();
  std::error_code ec;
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
  end.hand_over([&modules = modules_] { modules.offer_download_for_play(false); });
}

void ModuleCurrentStep::offer_update(const StepEnd& end) {
  end.hand_over([&modules = modules_] { modules.offer_download_for_play(true); });
}

void ModuleCurrentStep::run(const StepEnd& end) {
  if (modules_.outdated()) return offer_update(end);
  // The character requests do not depend on the module: they go out beside the check and
  // their answers wait, unused, until the character step. An outdated module hands Play
  // over and they are dropped with the click's context, nothing written.
  play_.character = CharacterRequests::ask_ahead(play_.exe);
  play_.state.set_status("Checking for a module update...");
  run_job<bool>("tarvsd-play-check", play_.jobs,
                [exe = play_.exe, reuse = timings().module_manifest_reuse, lease = play_.lease()] {
                  return play_module_outdated(exe, reuse);
                },
                {.done =
                     [this, end](bool outdated) {
                       if (!end.active()) return;
                       if (outdated) modules_.mark_outdated();
                       if (modules_.outdated()) offer_update(end);
                       else end.next();
                     },
                 .failed = [end](const Error&) { end.next(); }});
}

}  // namespace tarvsd
