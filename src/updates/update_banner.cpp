/*
 * Judges a launcher manifest, keeps what the banner shows, decides what a click does and runs the
 * self-update. An answer goes from run_update_check() through evaluate_update_check() into
 * UpdateBannerState::apply(); banner_click() later reads that state. An absent answer and an empty
 * UpdateCheck mean different things: the first is no verdict, the second is no offer and clears an
 * earlier one when applied.
 */
#include "updates/update_banner.h"

#include <fmt/printf.h>

#include <stdexcept>

#include "core/app_environment.h"
#include "core/error.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/names.h"
#include "core/repr.h"
#include "core/timings.h"
#include "net/deployment.h"
#include "patch/release_manifest.h"
#include "patch/self_update.h"

namespace tarvsd {

std::vector<std::string> LauncherOffer::exe_urls() const {
  std::vector<std::string> urls;
  if (!exe_url.empty()) urls.push_back(exe_url);
  if (!exe_url_mirror.empty()) urls.push_back(exe_url_mirror);
  return urls;
}

std::optional<UpdateCheck> evaluate_update_check(const Json& manifest, bool packaged) {
  if (!manifest.is_object()) return std::nullopt;
  Json section = Json::object();
  // A missing or null section is no error: the section stays an empty object and is judged below
  // as version 0.
  if (const auto it = manifest.find("launcher"); it != manifest.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    section = *it;
  }
  Json version = 0;
  if (const auto it = section.find("version"); it != section.end()) version = *it;
  if (!version.is_number() && !version.is_boolean()) return std::nullopt;  // no magnitude to compare
  const double v = version.is_boolean() ? (version.get<bool>() ? 1.0 : 0.0) : version.get<double>();
  // An equal version is no offer either. The empty UpdateCheck still counts as an answer, so
  // applying it takes an old offer off the banner.
  if (!(v > LAUNCHER_VERSION)) return UpdateCheck{};

  LauncherOffer offer;
  offer.version = json_text(version);
  offer.page_url = json_string(section, "url");
  if (offer.page_url.empty()) offer.page_url = deployment().WEBSITE_URL;
  offer.exe_url = json_string(section, "exe_url");
  offer.exe_url_mirror = json_string(section, "exe_url_mirror");
  offer.exe_sha256 = json_string(section, "exe_sha256");
  if (const auto it = section.find("exe_size"); it != section.end() && !it->is_null()) offer.exe_size = json_size(*it);
  // The same three conditions as in banner_click(); keep them in step, or the text promises an
  // automatic update while the click opens the page.
  const bool automatic = packaged && !offer.exe_url.empty() && !offer.exe_sha256.empty();

  UpdateCheck check;
  check.action = UPDATE_ACTION_LAUNCHER;
  check.banner_text = "\u25B2 A newer launcher (v" + offer.version + ") is available. " +
                      (automatic ? "Click here to update automatically." : "Click here to download it.");
  check.launcher = std::move(offer);
  return check;
}

std::optional<UpdateCheck> run_update_check() {
  try {
    const auto manifest = fetch_manifest();
    if (!manifest) return std::nullopt;
    return evaluate_update_check(*manifest, app_environment().mode == RunMode::Packaged);
  } catch (const std::exception&) {
    // A failed fetch or a field that cannot be read ends like a missing manifest, so the caller
    // keeps the banner it has.
    return std::nullopt;
  }
}

void UpdateBannerState::apply(const UpdateCheck& check) {
  action = check.action;
  text = check.banner_text;
  // Without a new offer the old launcher fields stay; banner_click() looks at the action first, so
  // they have no effect once it is cleared.
  if (check.launcher) launcher = *check.launcher;
}

BannerClick banner_click(const UpdateBannerState& state, bool packaged) {
  if (!state.action) return BannerClick::Nothing;
  if (*state.action == UPDATE_ACTION_PATCH) return BannerClick::ShowDownloadView;
  if (*state.action != UPDATE_ACTION_LAUNCHER) return BannerClick::Nothing;
  if (packaged && !state.launcher.exe_url.empty() && !state.launcher.exe_sha256.empty())
    return BannerClick::StartSelfUpdate;
  return BannerClick::OpenDownloadPage;
}

bool should_auto_apply_patch(const std::optional<std::string>& action, bool auto_attempted, bool busy,
                             bool auto_update_ticked) {
  // An absent action compares unequal to the patch action, so it needs no check of its own.
  return action == std::optional<std::string>(UPDATE_ACTION_PATCH) && !auto_attempted && !busy && auto_update_ticked;
}

bool confirm_launcher_selfupdate(Dialogs& dialogs) {
  return dialogs.ask_yes_no(SELF_UPDATE_TITLE, SELF_UPDATE_QUESTION);
}

void launcher_selfupdate_task(const LauncherOffer& offer, const ProgressFn& progress, const std::stop_token& stop) {
  const auto grab_it = [&](const std::string& text) {
    return fmt::sprintf("%s\n\nYou can still grab it from %s", text, offer.page_url);
  };
  long pid = 0;
  try {
    pid = run_launcher_selfupdate(offer.exe_urls(), offer.exe_sha256, offer.exe_size, progress, stop);
  } catch (const std::exception& e) {
    if (error_from(e).cancelled()) {
      log_line("SELF-UPDATE: cancelled");
      // Rethrown as it is: a stop the player asked for gets neither the failure prefix nor the
      // download hint.
      throw;
    }
    log_line("SELF-UPDATE FAIL:\n" + repr(e));
    const Error error = error_from(e);
    // This text already says how the update ended, so it goes out without the "Launcher update
    // failed" prefix. with_text() is given the caught error to build on.
    if (error.text() == UPDATE_ROLLED_BACK) throw with_text(error, grab_it(error.text()));
    throw with_text(error, grab_it(std::string("Launcher update failed: ") + e.what()));
  }
  if (progress) progress(1.0, SELF_UPDATE_WAIT_TEXT);
  // The old launcher stays alive until the new one reports or the wait runs out, since only a
  // living process can put the previous build back.
  const NewBuildStart start = await_new_build(pid, timings().self_update_start_wait);
  if (start == NewBuildStart::CameUp) return;
  log_line(start == NewBuildStart::Ended ? "SELF-UPDATE: new exe ended before its window was up"
                                         : "SELF-UPDATE: new exe did not say its window was up in time");
  try {
    // Both remaining outcomes, ended early and no report in time, lead here; the pid tells the
    // restore which process was started.
    restore_previous_launcher(launcher_files(running_launcher_executable()), pid);
  } catch (const std::exception& e) {
    log_line("SELF-UPDATE FAIL:\n" + repr(e));
    throw with_text(error_from(e), grab_it(e.what()));
  }
  // Reached when the restore worked: the update as a whole still failed, so the task must throw,
  // because a normal return makes the window close.
  throw Error(ErrorKind::Refused, grab_it(UPDATE_ROLLED_BACK));
}

}  // namespace tarvsd
