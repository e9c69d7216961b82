/*
 * Prepares what surrounds the game before it starts: its engine settings, its favourites and a
 * running Steam. The settings are patched directly in the step, while the favourites and the wait
 * for Steam run as background jobs whose answers continue the click. A failure in the first two
 * lets Play go on. The Steam step ends the click when Steam cannot be started or does not come up.
 */
#include "flows/play_passes.h"

#include "core/log.h"
#include "favourites/play_seeding.h"
#include "game/game_copy.h"
#include "game/module_selection.h"
#include "window/background_job.h"
#include "window/launcher_state.h"

namespace tarvsd {

void QuickPassesStep::run(const StepEnd& end) {
  try {
    if (patch_rgl_config(describe_game_copy(play_.exe)).first)
      log_line("rgl_config: vsync off / framerate capped at 200");
  } catch (...) {
  }
  // Outside the try block, so that an exception from going on is not swallowed with those of the
  // settings pass.
  end.next();
}

void FavouritesStep::run(const StepEnd& end) {
  // Described here, on the window's thread, as every other step does.
  const GameCopy copy = describe_game_copy(play_.exe);
  run_job<std::optional<std::string>>("tarvsd-favourites", play_.jobs,
                                      [copy, lease = play_.lease()] { return seed_favourites_for_play(copy); },
                                      {.done =
                                           [this, end](const std::optional<std::string>& text) {
                                             if (!end.active()) return;
                                             // No text means the status line stays as it was.
                                             if (text) play_.state.set_status(QString::fromStdString(*text));
                                             end.next();
                                           },
                                       .failed = [end](const Error&) { end.next(); }});
}

void SteamStep::run(const StepEnd& end) {
  // The process test is made only for a copy that needs Steam, because the left side is decided
  // first.
  if (!copy_needs_steam_first(describe_game_copy(play_.exe)) || steam_.running()) return end.next();
  const auto steam = steam_.exe_path();
  if (!steam) {
    log_line("play: steam_api.dll present but steam.exe not found, launching without Steam");
    return end.next();
  }
  LauncherState& state = play_.state;
  state.set_status(QString::fromUtf8("Steam isn't running \u2014 starting it for you..."));
  state.hold_play(PlayEntry::WaitingForSteam);
  try {
    // Steam outlives the launcher: it is not our child to wait for.
    platform::ProcessOptions start;
    start.program = *steam;
    start.args = {STEAM_SILENT_ARG};
    start.working_dir = steam->parent_path();
    start.detached = true;
    platform::Process::start(start);
  } catch (const std::exception& e) {
    const std::string text = std::string("Couldn't start Steam: ") + e.what();
    // The closure takes the launcher state, the dialogs and its own copy of the text, not the
    // step, so it does not depend on the step still being there.
    end.fail(Error(ErrorKind::Disk, text), [&state, &dialogs = play_.dialogs, text] {
      dialogs.show_error("Steam", text);
      state.refresh_status();
    });
    return;
  }
  // Only the running probe is copied into the job, not the step. The handle lets stop() reach the
  // wait through its stop token.
  wait_ = run_job<bool>(
      "tarvsd-steam-wait", play_.jobs,
      [running = steam_.running, lease = play_.lease()](std::stop_token stop) { return wait_for_steam(running, stop); },
      {.done =
           [this, end](bool up) {
             if (!end.active()) return;
             if (!up) return not_up(end);
             // Play looks ready again while the rest of the click runs; it stays held.
             LauncherState& state = play_.state;
             state.hold_play(PlayEntry::Ready);
             state.refresh_status();
             // Set after the refresh, so that this line is the one left standing.
             state.set_status(QString::fromUtf8("Steam is up \u2014 launching Warband..."));
             end.next();
           },
       .failed = [this, end](const Error&) { not_up(end); }});
}

void SteamStep::stop() { wait_.stop(); }

void SteamStep::not_up(const StepEnd& end) {
  // The 90 seconds here are only text: no limit is passed to wait_for_steam, so a change to its
  // wait must be repeated in both messages.
  end.fail(Error(ErrorKind::Refused, "Steam didn't come up within 90 seconds"),
           [&state = play_.state, &dialogs = play_.dialogs] {
             state.refresh_status();
             dialogs.show_warning("Steam",
                                  "Steam didn't come up within 90 seconds. Once it's running (check your system "
                                  "tray), press Play again.");
           });
}
}  // namespace tarvsd
