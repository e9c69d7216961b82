#pragma once
// What happens after the game process has been started: the early-exit watcher, which tells
// a start that failed at once from a game that ran and ended, and the start-window
// auto-click. The watcher blocks its caller; the play sequence runs it as a background job.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "game/running_game.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace tarvsd {

// The game ended within the early-exit window (or a game Steam was to start never showed up).
struct EarlyExit {
  std::optional<platform::ExitCode> exit_code;        // nothing: the system did not tell
  std::vector<std::filesystem::path> script_backups;  // as found when it ended
};

// Native's scripts.txt backups ("scripts.txt.bak-tdx*") in the game folder, ordered so that
// the one written before any patch (".bak-tdx") comes last: copied one after another, it
// is the one that stays. Names match without regard to case where the file system ignores
// it (Windows), as the game and the patches see those files.
std::vector<std::filesystem::path> list_script_backups(const std::filesystem::path& game_dir,
                                                       bool ignore_case = platform::file_names_ignore_case());

// Copies each backup over scripts.txt beside it, keeping the backup's times; one that
// cannot be copied is skipped. Empty when the last one (the file before any patch) is in
// place, else why it is not ("<backup>: <error>").
std::string restore_script_backups(const std::vector<std::filesystem::path>& backups);

// The two-line status text of an early exit. An exit code the system did not tell reads
// "unknown".
std::string early_exit_status(std::optional<platform::ExitCode> exit_code);
// The explanation, causes chosen by steam_api.dll in the game folder; with backups it ends
// with the restore question.
std::string early_exit_message(std::optional<platform::ExitCode> exit_code, const std::filesystem::path& game_dir,
                               bool with_backups);

// The dialogs of the early-exit report: an error box, or, with backups, the restore
// question and on Yes the restore and the "Restored" box (an error box when the restore
// could not be made).
void show_early_exit_dialogs(const EarlyExit& exit, const std::filesystem::path& game_dir, Dialogs& dialogs);

// Watches the started game (timings().early_exit_checks checks, timings().early_exit_interval
// apart, counted from when it showed up): the early exit when it ended inside that window,
// else nothing once it has ended. A stop ends the watch within a quarter of a second with
// a Cancelled error; the game is left alone.
std::optional<EarlyExit> watch_early_exit_blocking(RunningGame& game, const std::filesystem::path& game_dir,
                                                   const std::stop_token& stop = {});

// How the auto-click sees windows; the default is the platform's (nothing off Windows).
struct WindowProbe {
  std::function<bool(long pid, const std::string& title)> find;        // visible top-level window
  std::function<bool(long pid, const std::string& title)> post_enter;  // KEYDOWN/KEYUP VK_RETURN
};
WindowProbe platform_window_probe();

// Searches for the game's start window (timings().auto_click_searches times,
// auto_click_interval apart) and, after auto_click_pause, presses Enter in it. True when
// Enter was posted; a stop ends the search at once.
bool auto_click_blocking(long pid, const WindowProbe& probe, const std::stop_token& stop = {});
// On a detached thread "tarvsd-skip-launcher", which keeps `lease` until it ends; off
// Windows there is no such window to press, which the log says.
void auto_click_warband_launcher(long pid, std::stop_token stop = {}, std::shared_ptr<void> lease = {});

}  // namespace tarvsd
