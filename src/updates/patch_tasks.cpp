/*
 * Wraps patching in what the user meets: checks and questions beforehand, tasks that do the work,
 * and the closing message. For a manual install or revert, the preflight supplies the game folder
 * that the confirmation and the task take. The tasks return their success text and report failure
 * by throwing an error whose text is ready to show. The automatic update has its own folder check
 * and task, which open no dialogs.
 */
#include "updates/patch_tasks.h"

#include <stdexcept>

#include "core/error.h"
#include "core/log.h"
#include "core/repr.h"
#include "game/game_layout.h"
#include "patch/patch_install.h"
#include "patch/release_manifest.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;

// An empty result means "do not go on". The reason has been shown by then, except when busy, which
// ends silently. The path is tested before game_running(), so that function is not called without
// a usable path.
std::optional<fs::path> patch_preflight(bool busy, const std::optional<fs::path>& warband_exe, Dialogs& dialogs,
                                        const std::function<bool()>& game_running) {
  if (busy) return std::nullopt;
  std::error_code ec;
  // The error code keeps an unreadable path from throwing; it ends in the same message as a
  // missing file.
  if (!warband_exe || warband_exe->empty() || !fs::is_regular_file(*warband_exe, ec)) {
    dialogs.show_error("Warband missing", "Set your Warband path first ('Change Warband path...').");
    return std::nullopt;
  }
  if (game_running()) {
    dialogs.show_warning("Warband is running",
                         "Close Mount & Blade: Warband first - files can't be patched while the game has them open.");
    return std::nullopt;
  }
  return game_dir(*warband_exe);
}

bool confirm_patch_install(const fs::path& warband_dir, bool include_reshade, Dialogs& dialogs) {
  const std::string what = include_reshade ? "the Native patch + ReShade visual pack" : "the Native patch";
  return dialogs.ask_yes_no("Install", "This will download and install " + what + " into:\n\n" + u8str(warband_dir) +
                                           "\n\nEvery original file is backed up first, and you can revert to Native "
                                           "at any time from this screen. Continue?");
}

bool confirm_patch_revert(const fs::path& warband_dir, Dialogs& dialogs) {
  // Without a record there is nothing to restore, so the user is told that instead of being asked.
  if (!patch_state(warband_dir)) {
    dialogs.show_info("Nothing to revert", "No patch is installed.");
    return false;
  }
  return dialogs.ask_yes_no("Revert to Native", "Restore every original file and remove the patch completely?");
}

std::string patch_install_task(const fs::path& warband_dir, bool include_reshade, const ProgressFn& progress,
                               const std::stop_token& stop) {
  try {
    run_patch_install(warband_dir, include_reshade, progress, stop);
  } catch (const std::exception& e) {
    // A cancelled install is passed on unchanged, without a log entry or the "Install failed"
    // text, so that the caller can tell it from a failure.
    if (error_from(e).cancelled()) throw;
    log_line("INSTALL EXCEPTION:\n" + repr(e));
    throw with_text(error_from(e), std::string("Install failed: ") + e.what());
  }
  return "Patch installed! Press Play and enjoy.\n\nJoining any other Native server still works normally.";
}

// Takes no stop token, and every std::exception gets the "Revert failed" text; there is no
// separate path for cancelling as in the install.
std::string patch_revert_task(const fs::path& warband_dir, const ProgressFn& progress) {
  try {
    run_patch_revert(warband_dir, progress);
  } catch (const std::exception& e) {
    throw with_text(error_from(e), std::string("Revert failed: ") + e.what());
  }
  return "Your Native module is back to its original state.";
}

// Being busy or having no saved path just means no update now. The file itself is not looked at
// here.
std::optional<fs::path> auto_patch_update_folder(bool busy, const std::optional<fs::path>& warband_exe) {
  if (busy || !warband_exe || warband_exe->empty()) return std::nullopt;
  return game_dir(*warband_exe);
}

std::string auto_patch_update_task(const fs::path& warband_dir, const ProgressFn& progress,
                                   const std::stop_token& stop) {
  try {
    // The automatic update asks for the patch without ReShade, whatever was chosen before.
    run_patch_install(warband_dir, false, progress, stop);
  } catch (const std::exception& e) {
    if (error_from(e).cancelled()) throw;
    log_line("AUTO-UPDATE FAIL:\n" + repr(e));
    // The cause is left out of this text and goes only to the log, unlike a manual install, which
    // shows both.
    throw with_text(error_from(e), "Auto-update failed \u2014 click Download Files to retry.");
  }
  return "Updated to the latest patch.";
}

// The bar ends full on success and empty on failure; the message is passed through as it is.
AutoFinishBar auto_finish_bar(bool ok, const std::string& message) { return {ok ? 1.0 : 0.0, message, ok}; }

}  // namespace tarvsd
