#pragma once
// The download view's tasks, without the window: the checks before an install or a revert,
// their questions, and the tasks themselves with the texts the window shows.
//
// Install (a card click): folder = patch_preflight(busy, ...); confirm_patch_install();
// set busy; bar at 0 with INSTALL_START_TEXT; patch_install_task() on the job
// "tarvsd-patch-install"; finish the task with its message or error (task_outcome.h).
// Revert (the revert links): the same with confirm_patch_revert(), REVERT_START_TEXT and
// patch_revert_task() on "tarvsd-patch-revert".
// Automatic update (after a check offered a patch, should_auto_apply_patch()): folder =
// auto_patch_update_folder(busy, ...); mark it attempted; set busy; bar at 0 with
// AUTO_UPDATE_START_TEXT; auto_patch_update_task() on "tarvsd-auto-update"; then
// auto_finish_bar() on the event loop (no dialog), busy cleared.
// Every task runs under the window's busy flag, set before the job starts and cleared on
// the event loop when it ends.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/dialogs.h"
#include "game/game_probe.h"
#include "net/download.h"

namespace tarvsd {

inline constexpr const char* INSTALL_START_TEXT = "Starting...";
inline constexpr const char* REVERT_START_TEXT = "Reverting...";
inline constexpr const char* AUTO_UPDATE_START_TEXT = "Updating to the latest patch...";

// The common checks: nothing while a task runs (silently), without an existing game
// executable (error "Warband missing") or while the game runs (warning "Warband is
// running"); otherwise the game folder. `game_running` is asked last; the system's probe
// (warband_running) may take up to 10 s, so the window asks it in the background first and
// passes the answer in.
std::optional<std::filesystem::path> patch_preflight(bool busy, const std::optional<std::filesystem::path>& warband_exe,
                                                     Dialogs& dialogs,
                                                     const std::function<bool()>& game_running = warband_running);

// The "Install" question naming what goes where.
bool confirm_patch_install(const std::filesystem::path& warband_dir, bool include_reshade, Dialogs& dialogs);
// Without a patch record: "Nothing to revert" and false. Otherwise the "Revert to Native" question.
bool confirm_patch_revert(const std::filesystem::path& warband_dir, Dialogs& dialogs);

// Each returns the success message, or throws the error text for the window. The install
// logs its error first; the revert does not.
// A stop ends them with a Cancelled error (their text says so), logged as such.
std::string patch_install_task(const std::filesystem::path& warband_dir, bool include_reshade,
                               const ProgressFn& progress, const std::stop_token& stop = {});
std::string patch_revert_task(const std::filesystem::path& warband_dir, const ProgressFn& progress);

// The automatic update: nothing when the game folder is unknown or a task runs.
std::optional<std::filesystem::path> auto_patch_update_folder(bool busy,
                                                              const std::optional<std::filesystem::path>& warband_exe);
// The base patch only, without questions. Logs a failure and throws the bar's text.
std::string auto_patch_update_task(const std::filesystem::path& warband_dir, const ProgressFn& progress,
                                   const std::stop_token& stop = {});

// How the bar ends an automatic update: full with the message after a success, hidden
// `hide_after` later; empty with the message after a failure, which stays.
struct AutoFinishBar {
  double fraction = 0.0;
  std::string text;
  bool hide_later = false;  // after timings().auto_update_bar_hide
};
AutoFinishBar auto_finish_bar(bool ok, const std::string& message);

}  // namespace tarvsd
