#include "flows/play_flow.h"

#include <fmt/printf.h>

#include "art/font_swap.h"
#include "character/play_character.h"
#include "core/app_environment.h"
#include "core/log.h"
#include "core/repr.h"
#include "favourites/play_seeding.h"
#include "flows/module_flow.h"
#include "game/game_copy.h"
#include "game/game_layout.h"
#include "game/game_start.h"
#include "game/module_selection.h"
#include "module/module_channel.h"
#include "net/deployment.h"
#include "presence/presence_start.h"
#include "window/background_job.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* PRESENCE_TITLE = "Discord presence";

// The launch watcher, then the game's font back in place. The report that follows makes
// Play available again: a quick second Play must not swap the font before this restore.
std::optional<EarlyExit> watch_then_restore_font(const std::shared_ptr<RunningGame>& game, const fs::path& game_dir) {
  std::optional<EarlyExit> early;
  try {
    early = watch_early_exit_blocking(*game, game_dir);
  } catch (...) {
    restore_vanilla_font(game_dir);
    throw;
  }
  restore_vanilla_font(game_dir);
  return early;
}

}  // namespace

// The first half of a click, in order; the second half (do_play) follows its last step.
const std::vector<PlayFlow::Step>& PlayFlow::first_half() {
  static const std::vector<Step> steps{
      &PlayFlow::check_game,              // the game's executable is there
      &PlayFlow::check_module_installed,  // else the module download is offered
      &PlayFlow::check_module_current,    // else the module update is offered
      &PlayFlow::run_quick_passes,        // engine settings
      &PlayFlow::seed_favourites,         // the official servers in the game's favourites
      &PlayFlow::await_steam,             // started and awaited when the copy needs it
  };
  return steps;
}

// The second half, in order: what prepares the game for the player, then its start.
const std::vector<PlayFlow::Step>& PlayFlow::second_half() {
  static const std::vector<Step> steps{
      &PlayFlow::prepare_character,  // armor service, troops and scripts, the service's answers
      &PlayFlow::start_presence,     // Discord presence, when its box is ticked
      &PlayFlow::start_game,         // font swap, module preselection, the game, its watchers
  };
  return steps;
}

PlayFlow::PlayFlow(LauncherWindow& window, MainView& main, ModuleFlow& modules)
    : window_(window), state_(window.state()), modules_(modules) {
  main.play_entry()->on_click = [this] {
    if (!state_.btn_enabled()) return;
    state_.set_play_module(DROVANE_MODULE);
    on_play();
  };
  connect(&modules_, &ModuleFlow::installed_for_play, this, &PlayFlow::on_play);
  connect(&window, &LauncherWindow::closing, this, &PlayFlow::stop_presence);
}

void PlayFlow::run_steps(const std::vector<Step>& steps, std::size_t index, const Next& done) {
  if (index == steps.size()) {
    if (done) done();
    return;
  }
  (this->*steps[index])([this, &steps, index, done] { run_steps(steps, index + 1, done); });
}

void PlayFlow::on_play() {
  run_steps(first_half(), 0, [this] { do_play(); });
}

void PlayFlow::do_play() { run_steps(second_half(), 0, {}); }

void PlayFlow::check_game(const Next& next) {
  const auto& path = state_.warband_path();
  std::error_code ec;
  if (!path || path->empty() || !fs::is_regular_file(*path, ec)) {
    window_.dialogs().show_error("Warband missing", "Couldn't find mb_warband.exe. Use 'Change Warband path...'");
    return;
  }
  next();
}

// The module must be present and current before any file of the game is touched.
void PlayFlow::check_module_installed(const Next& next) {
  if (!dev_module_installed(*state_.warband_path())) {
    modules_.offer_download_for_play(false);
    return;
  }
  next();
}

void PlayFlow::check_module_current(const Next& next) {
  if (modules_.outdated()) {
    modules_.offer_download_for_play(true);
    return;
  }
  // Up to 5 s per source: fetched in the background while Play waits.
  state_.set_status("Checking for a module update...");
  state_.hold_play();
  const fs::path exe = *state_.warband_path();
  run_job<bool>("tarvsd-play-check", this,
                [exe] {
                  try {
                    const Manifest man = dev_fetch_module_manifest(std::chrono::milliseconds(5000));
                    const long long installed = dev_installed_version(exe);
                    const long long served = manifest_int(man, "module_version");
                    log_line(fmt::sprintf("play: module installed v%s, served v%s", std::to_string(installed),
                                          std::to_string(served)));
                    return module_outdated(installed, served);
                  } catch (const std::exception& e) {
                    // Unreachable sources do not keep the player from a module that is installed.
                    log_line("play: module update check failed: " + repr(e));
                    return false;
                  }
                },
                {.done = [this, next](bool outdated) {
                  state_.release_play();
                  if (outdated) modules_.mark_outdated();
                  if (modules_.outdated()) {
                    modules_.offer_download_for_play(true);
                    return;
                  }
                  next();
                }});
}

// Quick passes over the game's settings; a failure is ignored and the click goes on.
void PlayFlow::run_quick_passes(const Next& next) {
  try {
    if (patch_rgl_config(describe_game_copy(*state_.warband_path())).first)
      log_line("rgl_config: vsync off / framerate capped at 200");
  } catch (...) {
  }
  next();
}

// The live-game test may wait on the process lister (up to 10 s): in the background. A
// failure is ignored and the click goes on.
void PlayFlow::seed_favourites(const Next& next) {
  state_.hold_play();
  const GameCopy copy = describe_game_copy(*state_.warband_path());
  run_job<std::optional<std::string>>("tarvsd-favourites", this, [copy] { return seed_favourites_for_play(copy); },
                                      {.done =
                                           [this, next](const std::optional<std::string>& text) {
                                             state_.release_play();
                                             if (text) state_.set_status(q(*text));
                                             next();
                                           },
                                       .failed =
                                           [this, next](const std::string&) {
                                             state_.release_play();
                                             next();
                                           }});
}

void PlayFlow::await_steam(const Next& next) {
  if (!copy_needs_steam_first(describe_game_copy(*state_.warband_path())) || steam_.running()) return next();
  const auto steam = steam_.exe_path();
  if (!steam) {
    log_line("play: steam_api.dll present but steam.exe not found, launching without Steam");
    return next();
  }
  state_.set_status(QString::fromUtf8("Steam isn't running \u2014 starting it for you..."));
  state_.hold_play(PlayEntry::WaitingForSteam);
  try {
    // Steam outlives the launcher: it is not our child to wait for.
    platform::ProcessOptions start;
    start.program = *steam;
    start.args = {STEAM_SILENT_ARG};
    start.working_dir = steam->parent_path();
    start.detached = true;
    platform::Process::start(start);
  } catch (const std::exception& e) {
    window_.dialogs().show_error("Steam", std::string("Couldn't start Steam: ") + e.what());
    state_.release_play();
    state_.refresh_status();
    return;
  }
  run_job<bool>("tarvsd-steam-wait", this, [running = steam_.running] { return wait_for_steam(running); },
                {.done = [this, next](bool up) {
                  if (up) steam_ready_resume(next);
                  else steam_wait_failed();
                }});
}

void PlayFlow::steam_ready_resume(const Next& next) {
  state_.release_play();
  state_.refresh_status();
  state_.set_status(QString::fromUtf8("Steam is up \u2014 launching Warband..."));
  next();
}

void PlayFlow::steam_wait_failed() {
  state_.release_play();
  state_.refresh_status();
  window_.dialogs().show_warning(
      "Steam", "Steam didn't come up within 90 seconds. Once it's running (check your system tray), press Play again.");
}

// The player's backend character in the game's files and the local armor service's
// answers. Backend requests take up to 6 s each: in the background, Play held meanwhile.
// Every failure is logged by the core and the click goes on.
void PlayFlow::prepare_character(const Next& next) {
  if (!state_.warband_path()) return next();
  const fs::path exe = *state_.warband_path();
  // Shown only while it lasts: the line before it comes back, so what follows (a failed
  // start, say) stands beside the text it would have had without this wait.
  const QString before = state_.status_text();
  state_.set_status(PREPARING_CHARACTER);
  state_.hold_play();
  auto go_on = [this, next, before] {
    state_.release_play();
    if (state_.status_text() == PREPARING_CHARACTER) state_.set_status(before);
    next();
  };
  run_job<void>("tarvsd-armor-pass", this, [exe] { prepare_backend_character(exe); },
                {.done = go_on, .failed = [go_on](const std::string&) { go_on(); }});
}

// The presence loop shows the game on the player's Discord profile. A failure to start it
// is shown and the game still starts.
void PlayFlow::start_presence(const Next& next) {
  if (state_.presence_enabled()) {
    if (app_environment().mode == RunMode::Packaged) start_presence_loop();
    else start_presence_sidecar();
  }
  next();
}

// Once per run: the loop keeps running across games until the launcher ends.
void PlayFlow::start_presence_loop() {
  try {
    if (start_presence_thread(deployment().TARVSD_BACKEND_URL, app_environment().settings_path()))
      presence_thread_started_ = true;
  } catch (const std::exception& e) {
    window_.dialogs().show_warning(PRESENCE_TITLE, std::string("Couldn't load presence module: ") + e.what());
  }
}

// The sidecar beside the launcher; one that still runs from an earlier Play is kept.
void PlayFlow::start_presence_sidecar() {
  const AppEnvironment env = app_environment();
  const auto program = presence_program(env);
  if (!program) return;
  if (presence_ && !presence_->poll()) return;
  try {
    presence_ = platform::Process::start(
        presence_sidecar_options(*program, deployment().TARVSD_BACKEND_URL, env.settings_path()));
  } catch (const std::exception& e) {
    window_.dialogs().show_warning(PRESENCE_TITLE, std::string("Couldn't start presence sidecar: ") + e.what());
  }
}

void PlayFlow::stop_presence() {
  if (presence_) {
    try {
      presence_->terminate();
    } catch (...) {
    }
  }
  if (presence_thread_started_) stop_presence_thread();
}

void PlayFlow::start_game(const Next& next) {
  if (!state_.warband_path()) return;
  const GameCopy copy = describe_game_copy(*state_.warband_path());
  const fs::path dir = copy.game_dir;
  std::shared_ptr<RunningGame> game;
  try {
    swap_to_tarvsd_font(copy.fonts_dir);
    set_warband_module(copy, state_.play_module().empty() ? NATIVE_MODULE : state_.play_module());
    const auto& wse2 = state_.wse2_exe();
    std::error_code ec;
    const bool use_wse2 = state_.use_wse2_enabled() && wse2 && fs::is_regular_file(*wse2, ec);
    game = start_warband(copy, use_wse2 ? wse2 : std::nullopt);
  } catch (const std::exception& e) {
    // Font and module preselection stay as they are; the next start's recovery restores the font.
    window_.dialogs().show_error("Launch failed", std::string("Couldn't start Warband: ") + e.what());
    return;
  }
  game_ = game;
  auto_click_warband_launcher(game->pid());
  // The font goes back to the folder of mb_warband.exe, also when WSE2 ran from its subfolder.
  watch_game(game, dir);
  state_.set_status(
      "Warband launched.\nDiscord Rich Presence active while playing.\nLeave this window open until you quit "
      "Warband.");
  state_.hold_play(PlayEntry::Launched);
  next();
}

void PlayFlow::watch_game(std::shared_ptr<RunningGame> game, const fs::path& game_dir) {
  run_job<std::optional<EarlyExit>>("tarvsd-launch-watch", this,
                                    [game, game_dir] { return watch_then_restore_font(game, game_dir); },
                                    {.done =
                                         [this, game_dir](std::optional<EarlyExit> early) {
                                           if (early) report_early_exit(*early, game_dir);
                                           else report_game_end();
                                         },
                                     // Waiting for the game failed: taken as its end, so Play does not stay held.
                                     .failed = [this](const std::string&) { report_game_end(); }});
}

void PlayFlow::report_early_exit(const EarlyExit& exit, const fs::path& game_dir) {
  state_.set_status(q(early_exit_status(exit.exit_code)));
  state_.release_play();
  show_early_exit_dialogs(exit, game_dir, window_.dialogs());
}

void PlayFlow::report_game_end() {
  state_.set_status("Warband closed.");
  state_.release_play();
}

}  // namespace tarvsd
