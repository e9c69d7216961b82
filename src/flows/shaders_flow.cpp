#include "flows/shaders_flow.h"


#include <fmt/printf.h>

#include "core/log.h"
#include "core/repr.h"
#include "module/module_channel.h"
#include "module/shader_pack.h"
#include "game/game_layout.h"
#include "flows/download_support.h"
#include "window/background_job.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd {
namespace fs = std::filesystem;

ShadersFlow::ShadersFlow(LauncherWindow& window, MainView& main)
    : window_(window), state_(window.state()), main_(main) {
  main_.shaders_link()->on_click = [this] { shaders_click(); };
}

void ShadersFlow::shaders_click() {
  if (state_.busy() || !state_.btn_enabled()) return;
  Dialogs& dialogs = window_.dialogs();
  if (!state_.warband_path()) {
    dialogs.show_error("Warband missing", "Set the Warband path first ('Change Warband path...').");
    return;
  }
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
  if (!folder_ready(window_, game_dir(exe),
                    "Windows does not let the launcher write the shader files there. Right-click the launcher, "
                    "choose Run as administrator, then install the shaders again."))
    return;
  state_.hold_play();
  state_.set_status("Downloading shaders...");
  run_job<void>("tarvsd-shaders-install", this,
                [exe](const JobProgress<std::string>& report) {
                  try {
                    dev_install_shaders(exe, [&report](std::optional<double>, const std::string& text) {
                      try {
                        report(cut_status_text(text));
                      } catch (...) {
                      }
                    });
                  } catch (const std::exception& e) {
                    log_line("shaders install failed: " + repr(e));
                    throw;
                  }
                },
                {.done =
                     [this] {
                       state_.set_status("Shaders installed. END = ReShade menu, / = shaders on/off.");
                       refresh_shaderslink();
                       state_.release_play();
                     },
                 .failed =
                     [this](const std::string& error) {
                       state_.set_status("Shaders install failed.");
                       window_.dialogs().show_error("Shaders failed", error);
                       state_.release_play();
                     },
                 .progress = [this](const std::string& text) { state_.set_status(QString::fromStdString(text)); }});
}

void ShadersFlow::uninstall() {
  if (!window_.dialogs().ask_yes_no("Uninstall shaders", "Remove the shader pack from this Warband copy?")) return;
  const int removed = dev_remove_shaders(*state_.warband_path());
  state_.set_status(QString::fromStdString(fmt::sprintf("Shaders uninstalled (%d files removed).", removed)));
  refresh_shaderslink();
}

void ShadersFlow::refresh_shaderslink() {
  try {
    const auto& path = state_.warband_path();
    main_.shaders_link()->set_text(path && dev_shaders_installed(*path) ? "Uninstall shaders"
                                                                        : "Install shaders (optional)");
  } catch (const std::exception& e) {
    log_line("shaders link refresh failed: " + repr(e));
  }
}

}  // namespace tarvsd
