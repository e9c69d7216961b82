#include "flows/play_start.h"

#include "art/font_swap.h"
#include "flows/play_checks.h"
#include "character/armor_service.h"
#include "game/game_copy.h"
#include "game/game_layout.h"
#include "game/game_start.h"
#include "game/module_selection.h"
#include "module/module_channel.h"
#include "window/background_job.h"
#include "window/launcher_state.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {

// An operating-system error anywhere in the start (an unstartable program, a file the game
// holds) ends Play with this box.
void fail_launch(const StepEnd& end, Dialogs& dialogs, const std::exception& e) {
  const std::string text = std::string("Couldn't start Warband: ") + e.what();
  end.fail(Error(ErrorKind::Disk, text), [&dialogs, text] { dialogs.show_error("Launch failed", text); });
}

// The launch watcher, then the game's font back in place. The report that follows makes
// Play available again: a quick second Play must not swap the font before this restore. A
// stopped watch (the launcher ends) leaves the running game its font; the next start's
// recovery puts the game's own back.
WatchersStep::Watched watch_then_restore_font(const std::shared_ptr<RunningGame>& game, const fs::path& exe,
                                              const GameCopy& copy, const std::function<void()>& appeared,
                                              const std::stop_token& stop) {
  WatchersStep::Watched watched;
  try {
    watched.end = watch_game_blocking(*game, copy.game_dir, rgl_log_file(copy), appeared, stop);
  } catch (const Error& e) {
    if (!e.cancelled()) restore_vanilla_font(copy.game_dir);
    throw;
  } catch (...) {
    restore_vanilla_font(copy.game_dir);
    throw;
  }
  restore_vanilla_font(copy.game_dir);
  if (watched.end.failed()) watched.module_installed = dev_module_installed(exe);
  return watched;
}

}  // namespace

void FontSwapStep::run(const StepEnd& end) {
  fonts_dir_ = describe_game_copy(play_.exe).fonts_dir;
  try {
    swap_to_tarvsd_font(fonts_dir_);
  } catch (const std::exception& e) {
    return fail_launch(end, play_.dialogs, e);
  }
  end.next();
}

// Once the game runs the font is its own: the watcher puts it back when the game ends.
void FontSwapStep::clean_up() {
  if (!play_.game_started) restore_vanilla_font(fonts_dir_);
}

void ModulePreselectionStep::run(const StepEnd& end) {
  const std::string& module = play_.state.play_module();
  try {
    set_warband_module(describe_game_copy(play_.exe), module.empty() ? NATIVE_MODULE : module);
  } catch (const std::exception& e) {
    return fail_launch(end, play_.dialogs, e);
  }
  end.next();
}

void GameStartStep::run(const StepEnd& end) {
  try {
    const auto& wse2 = play_.state.wse2_exe();
    std::error_code ec;
    const bool use_wse2 = play_.state.use_wse2_enabled() && wse2 && fs::is_regular_file(*wse2, ec);
    play_.game = start_warband(describe_game_copy(play_.exe), use_wse2 ? wse2 : std::nullopt);
    play_.game_started = true;
  } catch (const std::exception& e) {
    return fail_launch(end, play_.dialogs, e);
  }
  end.next();
}

void WatchersStep::run(const StepEnd& end) {
  const std::shared_ptr<RunningGame> game = play_.game;
  // The font goes back to the folder of mb_warband.exe, also when WSE2 ran from its subfolder.
  const GameCopy copy = describe_game_copy(play_.exe);
  const fs::path dir = copy.game_dir;
  auto_click_warband_launcher(game->pid(), auto_click_.get_token(), play_.lease());
  // The window steps aside (when the player chose so) once the game's process is seen.
  watch_ = run_job<Watched, bool>(
      "tarvsd-launch-watch", play_.jobs,
      [game, exe = play_.exe, copy, lease = play_.lease()](const JobProgress<bool>& appeared, std::stop_token stop) {
        return watch_then_restore_font(game, exe, copy, [&appeared] { appeared(true); }, stop);
      },
      {.done = [this, end, dir](Watched watched) { game_ended(end, watched, dir); },
       // Waiting for the game failed: taken as its end, so Play does not stay held.
       .failed = [this, end, dir](const Error&) { game_ended(end, {}, dir); },
       .progress =
           [this, end](bool) {
             if (end.active()) play_.state.set_game_running(true);
           }});
  // A click that went on without the backend says so below the usual lines.
  const QString launched = armor_server_state() == ArmorServerState::PortUnavailable ? GAME_LAUNCHED_PORT_HELD
                                                                                     : GAME_LAUNCHED;
  play_.state.set_status(play_.backend_unreached ? launched + "\n" + BACKEND_UNREACHED : launched);
  play_.state.hold_play(PlayEntry::Launched);
  // The game runs: Cancel would only stop watching it. The launcher's end still stops the watch.
  if (play_.activity) play_.activity->set_cancellable(false);
}

void WatchersStep::stop() {
  auto_click_.request_stop();
  watch_.stop();
}

void WatchersStep::game_ended(const StepEnd& end, const Watched& watched, const fs::path& game_dir) {
  if (!end.active()) return;
  // The window back in front first: the explanation of a failed end is shown in it.
  play_.state.set_game_running(false);
  const GameEnd& game_end = watched.end;
  const std::string status = game_end.early      ? early_exit_status(game_end.exit_code)
                             : game_end.failed() ? game_failure_status(game_end.exit_code)
                                                 : std::string("Warband closed.");
  play_.state.set_status(QString::fromStdString(status));
  // The last step: Play is free again before the explanation is shown. The step may be gone
  // by the time the dialog closes: nothing of it is used after next().
  Dialogs& dialogs = play_.dialogs;
  const GameFailureActions actions =
      game_end.failed() && actions_ ? actions_(watched.module_installed) : GameFailureActions{};
  end.next();
  show_game_failure_dialogs(game_end, game_dir, actions, dialogs);
}

}  // namespace tarvsd
