// The Play click: checks and quick passes (on_play), Steam when the copy needs it, then the
// preparation passes and the start of the game (do_play), handed to the launch watchers.
#include <thread>

#include <fmt/printf.h>

#include "art/font_swap.h"
#include "core/log.h"
#include "core/repr.h"
#include "game/game_layout.h"
#include "game/launch_watch.h"
#include "game/module_selection.h"
#include "game/steam.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"
#include "window/launcher.h"
#include "window/ui_thread.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void Launcher::startup_font_recovery() { tarvsd::startup_font_recovery(warband_path.value_or(fs::path())); }

void Launcher::on_play() {
  std::error_code ec;
  if (!warband_path || warband_path->empty() || !fs::is_regular_file(*warband_path, ec)) {
    dialogs().show_error("Warband missing", "Couldn't find mb_warband.exe. Use 'Change Warband path...'");
    return;
  }

  // The module must be present and current before any file of the game is touched.
  if (!dev_module_ready_for_play()) return;

  // Quick passes: a failure is ignored and the click goes on.
  try {
    if (patch_rgl_config().first) log_line("rgl_config: vsync off / framerate capped at 200");
  } catch (...) {
  }
  // FAVOURITES: the Play-time favourites seeding and its status text go here.

  if (install_needs_steam(*warband_path) && !steam_probe.running()) {
    const auto steam = steam_probe.exe_path();
    if (!steam) {
      log_line("play: steam_api.dll present but steam.exe not found, launching without Steam");
      do_play();
      return;
    }
    set_status(QString::fromUtf8("Steam isn't running \u2014 starting it for you..."));
    btn_enabled = false;
    play_btn->config(QString("Waiting for Steam..."), PLAY_DISABLED, Qt::ArrowCursor);
    try {
      // Steam outlives the launcher: it is not our child to wait for.
      platform::ProcessOptions start;
      start.program = *steam;
      start.args = {STEAM_SILENT_ARG};
      start.working_dir = steam->parent_path();
      start.detached = true;
      platform::Process::start(start);
    } catch (const std::exception& e) {
      dialogs().show_error("Steam", std::string("Couldn't start Steam: ") + e.what());
      refresh_status();
      return;
    }
    // Taken on the window's thread; a result that arrives after the window is gone is dropped.
    QPointer<Launcher> self(this);
    std::thread([running = steam_probe.running, self] {
      platform::set_thread_name("tarvsd-steam-wait");
      const bool up = wait_for_steam(running);
      post_to_window<Launcher>(self, [up](Launcher& w) {
        if (up) w.steam_ready_resume();
        else w.steam_wait_failed();
      });
    }).detach();
    return;
  }
  do_play();
}

void Launcher::steam_ready_resume() {
  refresh_status();
  set_status(QString::fromUtf8("Steam is up \u2014 launching Warband..."));
  do_play();
}

void Launcher::steam_wait_failed() {
  refresh_status();
  dialogs().show_warning("Steam",
                         "Steam didn't come up within 90 seconds. Once it's running (check your system tray), press "
                         "Play again.");
}

void Launcher::do_play() {
  // ARMOR: the local armor service, the armor pass and the profile prefetch (with the
  // settings read afresh) go here; each failure is only logged.
  // PRESENCE: the presence loop (packaged) or sidecar (development) starts here when its
  // checkbox is ticked.

  const fs::path exe = *warband_path;
  const fs::path dir = game_dir(exe);
  std::shared_ptr<platform::Process> game;
  try {
    swap_to_tarvsd_font(dir);
    set_warband_module(play_module.empty() ? NATIVE_MODULE : play_module);
    platform::ProcessOptions start;
    start.program = exe;
    start.working_dir = dir;
    std::error_code ec;
    if (wse2_cb && use_wse2_enabled() && wse2_exe && fs::is_regular_file(*wse2_exe, ec)) {
      start.program = *wse2_exe;
      start.working_dir = wse2_exe->parent_path();
      log_line(fmt::sprintf("launching through WSE2: %s", u8str(start.program)));
    }
    game = platform::Process::start(start);
  } catch (const std::exception& e) {
    // Font and module preselection stay as they are; the next start's recovery restores the font.
    dialogs().show_error("Launch failed", std::string("Couldn't start Warband: ") + e.what());
    return;
  }
  warband_proc = game;
  // The font goes back to the folder of mb_warband.exe, also when WSE2 ran from its subfolder.
  restore_font_when_game_ends(game, dir);
  auto_click_warband_launcher(game->pid());
  QPointer<Launcher> self(this);
  watch_early_exit(game, dir,
                   {[self, dir](EarlyExit e) {
                      post_to_window<Launcher>(self, [dir, e](Launcher& w) { w.report_early_exit(e, dir); });
                    },
                    [self] { post_to_window<Launcher>(self, [](Launcher& w) { w.report_game_end(); }); }});
  set_status(
      "Warband launched.\nDiscord Rich Presence active while playing.\nLeave this window open until you quit "
      "Warband.");
  btn_enabled = false;
  play_btn->config(QString("Launched"), PLAY_DISABLED, Qt::ArrowCursor);
}

void Launcher::report_early_exit(const EarlyExit& exit, const fs::path& dir) {
  set_status(q(early_exit_status(exit.exit_code)));
  btn_enabled = true;
  play_btn->config(QString("Play"), GOLD, Qt::PointingHandCursor);
  show_early_exit_dialogs(exit, dir, dialogs());
}

void Launcher::report_game_end() {
  set_status("Warband closed.");
  btn_enabled = true;
  play_btn->config(QString("Play"), GOLD, Qt::PointingHandCursor);
}

}  // namespace tarvsd
