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

// How the started game ended.
struct GameEnd {
  // Within the early-exit window (or a game Steam was to start never showed up).
  bool early = false;
  std::optional<platform::ExitCode> exit_code;        // nothing: the system did not tell
  std::vector<std::filesystem::path> script_backups;  // early ends: as found when it ended
  // A failed end: the last GAME_LOG_TAIL_LINES lines of the game's rgl_log.txt when it ended.
  std::string log_tail;

  // Ended early, or later with an exit code other than 0 (a crash included).
  bool failed() const { return early || (exit_code && *exit_code != 0); }
};

// How many lines of the game's log a failure shows.
inline constexpr int GAME_LOG_TAIL_LINES = 30;
// The last `count` lines of a log file (read from its end, regular files only), as UTF-8
// with ill-formed bytes replaced; empty when there is no such file.
std::string game_log_tail(const std::filesystem::path& log_file, int count = GAME_LOG_TAIL_LINES);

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

// The status text and the explanation of a game that ran and then failed.
std::string game_failure_status(std::optional<platform::ExitCode> exit_code);
std::string game_failure_message(std::optional<platform::ExitCode> exit_code);

// What the failure dialog offers besides its text (each empty: not offered).
struct GameFailureActions {
  std::function<void()> save_diagnostics;
  std::function<void()> open_log_folder;
  std::function<void()> repair_module;  // offered only where the module is installed
};

// The dialogs of a failed end (nothing for a game that ended well): the failure dialog with
// the game's log and `actions`; for an early end with backups it asks the restore question,
// and on Yes restores and shows the "Restored" box (an error box when the restore could not
// be made).
void show_game_failure_dialogs(const GameEnd& end, const std::filesystem::path& game_dir,
                               const GameFailureActions& actions, Dialogs& dialogs);

// Watches the started game (timings().early_exit_checks checks, timings().early_exit_interval
// apart, counted from when it showed up) until it ends. A failed end carries the end of
// `rgl_log`; an early one the script backups in `game_dir`. `appeared` runs once, when the
// game's process has shown up. A stop ends the watch within a quarter of a second with a
// Cancelled error; the game is left alone.
GameEnd watch_game_blocking(RunningGame& game, const std::filesystem::path& game_dir,
                            const std::filesystem::path& rgl_log, const std::function<void()>& appeared = {},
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
