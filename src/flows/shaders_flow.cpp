/*
 * Installs or removes the shader pack from one link, whose click picks the direction by whether
 * the pack is there already. Both directions ask the player, register an activity, hold Play and
 * run a background job; the job's end, good or bad, ends the activity, releases Play and redraws
 * the link. downloading_ overrides what the disk says about the link while an install runs.
 */
#include "flows/shaders_flow.h"

#include <fmt/printf.h>

#include "core/log.h"
#include "core/repr.h"
#include "flows/download_support.h"
#include "game/game_layout.h"
#include "module/module_channel.h"
#include "module/shader_pack.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd {
namespace fs = std::filesystem;

ShadersFlow::ShadersFlow(LauncherWindow& window, MainView& main)
    : window_(window), state_(window.state()), main_(main) {
  main_.shaders_link()->on_click = [this] { shaders_click(); };
}

void ShadersFlow::shaders_click() {
  if (!state_.btn_enabled()) return;
  // Asked before any dialog, so that the player does not confirm something that would be refused
  // anyway. start_activity() asks again, since another activity may have begun by the time the
  // dialogs are answered.
  if (const std::string why = window_.activities().refusal(ActivityKind::Shaders); !why.empty())
    return state_.set_status(QString::fromStdString(why));
  Dialogs& dialogs = window_.dialogs();
  if (!state_.warband_path()) {
    dialogs.show_error("Warband missing", "Set the Warband path first ('Change Warband path...').");
    return;
  }
  // A copy, because the install may start later from a callback: it then still goes to the game
  // folder the player was asked about.
  const fs::path exe = *state_.warband_path();
  if (dev_shaders_installed(exe)) {
    uninstall();
    return;
  }
  if (!dialogs.ask_yes_no("Install shaders",
                          "Download and install the shader pack (~50 MB) for this Warband copy?\n\n"
                          "In game: press END to open the ReShade menu and manage effects, and / to turn the "
                          "shaders on or off."))
    return;
  when_folder_ready(window_, this, game_dir(exe),
                    "Windows does not let the launcher write the shader files there. Right-click the launcher, "
                    "choose Run as administrator, then install the shaders again.",
                    [this, exe] { start_install(exe); });
}

bool ShadersFlow::start_activity() {
  Activities::Started started = window_.activities().try_start(ActivityKind::Shaders);
  if (!started) {
    state_.set_status(QString::fromStdString(started.refusal));
    return false;
  }
  // Must be set before the job is built: the job's closure takes its lease from activity_.
  activity_ = std::move(started.activity);
  return true;
}

// Every hold_play() here is matched by one release_play() in either the done or the failed
// handler; a path added without it would leave Play held.
void ShadersFlow::start_install(const fs::path& exe) {
  if (!start_activity()) return;
  state_.hold_play();
  state_.set_status("Downloading shaders...");
  downloading_ = true;
  main_.show_shaders_link(ShadersLink::Downloading);
  install_ = run_job<void, InstallReport>(
      "tarvsd-shaders-install", this,
      [exe, lease = activity_.lease()](const JobProgress<InstallReport>& report, std::stop_token stop) {
        // Caught only to log the outcome from the job itself, a cancel apart from a real failure;
        // the rethrow is what brings the error to the failed handler below.
        try {
          dev_install_shaders(exe, install_status(report), install_stop(stop, report));
        } catch (const std::exception& e) {
          const Error error = error_from(e);
          log_line(error.cancelled() ? "shaders download cancelled" : "shaders install failed: " + repr(error));
          throw;
        }
      },
      {.done =
           [this] {
             // Cleared before refresh_shaderslink(), which would otherwise go on showing the link
             // as downloading.
             downloading_ = false;
             activity_.end();
             state_.set_status("Shaders installed. END = ReShade menu, / = shaders on/off.");
             refresh_shaderslink();
             state_.release_play();
           },
       .failed =
           [this](const Error& error) {
             downloading_ = false;
             activity_.end();
             refresh_shaderslink();
             // A closing window counts as a cancel whatever the error was, so no error box opens
             // while the launcher shuts down.
             if (error.cancelled() || window_.is_closing()) {
               state_.set_status(DOWNLOAD_CANCELLED);
             } else {
               state_.set_status("Shaders install failed.");
               window_.dialogs().show_error("Shaders failed", error.text());
             }
             state_.release_play();
           },
       .progress =
           [this](const InstallReport& report) {
             // Once unpacking begins the install can no longer be cancelled, and the status line
             // keeps the last download text.
             if (report.unpacking) activity_.set_cancellable(false);
             else state_.set_status(QString::fromStdString(report.text));
           }});
  // Possible only now that the job exists. The lambda holds its own copy of the handle and so does
  // not depend on install_.
  activity_.set_stop([job = install_] { job.stop(); });
}

// The pack's files and folders are removed in the background, Play held meanwhile.
void ShadersFlow::uninstall() {
  if (!window_.dialogs().ask_yes_no("Uninstall shaders", "Remove the shader pack from this Warband copy?")) return;
  if (!start_activity()) return;
  activity_.set_close_question({});  // a removal is not stopped half-way; closing waits for it
  state_.hold_play();
  // The path is dereferenced without a test here because shaders_click(), the only caller, has
  // already turned away an unset one.
  run_job<int>("tarvsd-shaders-remove", this,
               [exe = *state_.warband_path(), lease = activity_.lease()] { return dev_remove_shaders(exe); },
               {.done =
                    [this](int removed) {
                      activity_.end();
                      state_.release_play();
                      state_.set_status(
                          QString::fromStdString(fmt::sprintf("Shaders uninstalled (%d files removed).", removed)));
                      refresh_shaderslink();
                    },
                .failed =
                    [this](const Error& error) {
                      activity_.end();
                      state_.release_play();
                      log_line("shaders uninstall failed: " + repr(error));
                      // The removal may have failed part-way, so the link is worked out again from
                      // what is in the game folder.
                      refresh_shaderslink();
                    }});
}

void ShadersFlow::refresh_shaderslink() {
  if (downloading_) return main_.show_shaders_link(ShadersLink::Downloading);
  try {
    const auto& path = state_.warband_path();
    // The path is tested first, so an unset one reads as not installed and is never dereferenced.
    // If the check throws, the link is not touched and keeps its former text.
    main_.show_shaders_link(path && dev_shaders_installed(*path) ? ShadersLink::Installed : ShadersLink::NotInstalled);
  } catch (const std::exception& e) {
    log_line("shaders link refresh failed: " + repr(e));
  }
}

}  // namespace tarvsd
