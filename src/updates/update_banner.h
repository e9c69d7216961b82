#pragma once
// The update banner of the main view, without the window: what a finished update check
// puts on it, what a click on it does, and the launcher's self-update as a task.
//
// The window keeps an UpdateBannerState, runs run_update_check() on the background job
// "tarvsd-update-check" (600 ms after opening, after every task, on request) and applies
// its answer on the event loop. A click: banner_click(). The self-update, under the
// window's busy flag: confirm_launcher_selfupdate() on the event loop, then
// launcher_selfupdate_task() on the job "tarvsd-launcher-selfupdate"; when it returns the
// window closes and the process ends at once with exit code 0; when it throws, the
// window finishes the task with the error (task_outcome.h).
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/dialogs.h"
#include "core/settings.h"
#include "net/download.h"

namespace tarvsd {

inline constexpr const char* UPDATE_ACTION_LAUNCHER = "launcher";
inline constexpr const char* UPDATE_ACTION_PATCH = "patch";

inline constexpr const char* SELF_UPDATE_TITLE = "Update Launcher";
inline constexpr const char* SELF_UPDATE_QUESTION =
    "Download and install the new launcher now?\n\nIt will restart itself automatically when finished.";
inline constexpr const char* SELF_UPDATE_START_TEXT = "Updating launcher...";
inline constexpr const char* SELF_UPDATE_WAIT_TEXT = "Starting the new launcher...";

// The launcher section of a manifest that offers a newer build.
struct LauncherOffer {
  std::string version;   // as shown after the letter v
  std::string page_url;  // `url`, or WEBSITE_URL when that is empty: the manual download page
  std::string exe_url;   // each of these empty when absent
  std::string exe_url_mirror;
  std::string exe_sha256;
  std::optional<std::uint64_t> exe_size;  // nothing when absent or null; 0: unknown as well
  // exe_url, then the mirror, each only when present.
  std::vector<std::string> exe_urls() const;
};

// The answer of one check.
struct UpdateCheck {
  std::optional<std::string> action;      // "launcher", or nothing
  std::string banner_text;                // empty clears an earlier offer
  std::optional<LauncherOffer> launcher;  // with a newer launcher only: kept for the click
};

// The check for a launcher manifest. Nothing when the manifest cannot be judged (a launcher
// section or version of the wrong kind): the banner is then left as it was.
std::optional<UpdateCheck> evaluate_update_check(const Json& manifest, bool packaged);
// Fetches the launcher manifest and judges it; nothing when no manifest could be read.
// Never throws. Runs on a background job.
std::optional<UpdateCheck> run_update_check();

// What the window keeps between checks; changed on the event loop only.
struct UpdateBannerState {
  std::optional<std::string> action;
  std::string text;
  LauncherOffer launcher;  // the last offered launcher
  // Takes a check's answer: the action and text always, the launcher fields when offered.
  void apply(const UpdateCheck& check);
};

enum class BannerClick { Nothing, ShowDownloadView, StartSelfUpdate, OpenDownloadPage };
// A click on the banner: the download view for a patch offer; for a launcher offer the
// self-update when this is the packaged launcher and the offer names an executable and its
// digest, else the download page (state.launcher.page_url).
BannerClick banner_click(const UpdateBannerState& state, bool packaged);

// After a check's answer was applied: start the automatic patch update now?
bool should_auto_apply_patch(const std::optional<std::string>& action, bool auto_attempted, bool busy,
                             bool auto_update_ticked);

// Yes/no "Update Launcher" question.
bool confirm_launcher_selfupdate(Dialogs& dialogs);

// Downloads, checks, swaps in and starts the offered launcher, then waits (up to
// timings().self_update_start_wait) for it to say its window is up. Returns once it did. On
// failure logs the error and throws the text for the failure dialog: "Launcher update failed:
// <error>", a blank line, "You can still grab it from <page>". A new build that ended first or
// never said so is replaced by this one again: the text then begins with UPDATE_ROLLED_BACK.
void launcher_selfupdate_task(const LauncherOffer& offer, const ProgressFn& progress, const std::stop_token& stop = {});

}  // namespace tarvsd
