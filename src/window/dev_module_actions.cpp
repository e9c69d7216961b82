// The module and shader actions of the window: the start-up module check, the offer to
// download the module, the module link and the shaders link. The work runs on background
// threads; everything they change on screen goes through post_to_ui.
#include "window/dev_module_actions.h"

#include <QGraphicsView>
#include <QPointer>
#include <QTimer>

#include <thread>

#include <fmt/printf.h>

#include "core/log.h"
#include "core/repr.h"
#include "devmodule/module_channel.h"
#include "devmodule/shader_pack.h"
#include "game/game_layout.h"
#include "platform/utf8_path.h"
#include "window/launcher.h"
#include "window/ui_thread.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The progress callback of an install: its text, cut, becomes the status text.
DevProgress status_progress(const QPointer<Launcher>& self) {
  // The fraction is ignored. Exceptions stop here, so a status line that cannot be updated does
  // not break off the install that reports it.
  return [self](std::optional<double>, const std::string& text) {
    try {
      const std::string cut = cut_status_text(text);
      post_to_window<Launcher>(self, [cut](Launcher& w) { w.set_status(q(cut)); });
    } catch (...) {
    }
  };
}

// The folder check before a download: true when the download may start. Otherwise the
// launcher restarts elevated or says why it cannot write.
bool folder_ready(Launcher& w, const fs::path& folder, const std::string& advice) {
  // The tries run from cheapest to last resort: a writable folder needs nothing more, a launcher
  // without administrator rights tries to restart with them, and the error is shown when it has
  // them already or the restart failed.
  if (dev_dir_writable(folder)) return true;
  if (!dev_is_admin() && dev_relaunch_elevated()) {
    w.set_status("Restarting with administrator rights...");
    QPointer<Launcher> self(&w);
    // The short delay lets the status text be seen before this window closes. The caller gets
    // false at once and must start no work.
    QTimer::singleShot(300, &w, [self] {
      if (self) self->close();
    });
    return false;
  }
  w.dialogs().show_error("Administrator rights needed",
                         "Warband is installed in a protected folder:\n" + u8str(folder) + "\n\n" + advice);
  return false;
}

}  // namespace

std::string cut_status_text(const std::string& text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
    // between characters. With limit 1, a two-byte letter followed by "a" returns both bytes of
    // the letter.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == limit) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// Compares the installed version with the served one in the background, so a slow server does not
// hold up the window. A failure is only logged; the status and the flag stay as they were.
void Launcher::dev_check_module_version() {
  if (!warband_path || !dev_module_installed(*warband_path)) return;
  // The thread works on its own copy of the path, as the member belongs to the window's thread and
  // can change when the player browses for another one.
  const fs::path exe = *warband_path;
  QPointer<Launcher> self(this);
  std::thread([self, exe] {
    try {
      const Manifest man = dev_fetch_module_manifest(std::chrono::milliseconds(10000));
      const long long have = dev_installed_version(exe);
      const long long want = manifest_int(man, "module_version");
      // A served version of 0 or less never counts as an update, while an installed version of 0
      // counts as older than any real one: 3 against 5 is outdated, 5 against 5 is not.
      const bool outdated = want > 0 && (have == 0 || have < want);
      const std::string message =
          outdated ? fmt::sprintf("Module update available (v%d -> v%d) - press Play to update.", have, want)
                   : fmt::sprintf("Module up to date (v%d).", want);
      const long long shown = have != 0 ? have : want;
      post_to_window<Launcher>(self, [=](Launcher& w) {
        // Only ever raised here; dev_module_done lowers it after an install.
        if (outdated) w.dev_module_outdated = true;
        w.set_status(q(message));
        w.module_version_item->set_text(QString("Module v%1").arg(shown));
      });
    } catch (const std::exception& e) {
      log_line("module version check failed: " + repr(e));
    }
  }).detach();
}

// Asks, checks the folder and then downloads on a background thread. It returns before the
// download ends; the result arrives through dev_module_done or dev_module_failed. Callers set
// dev_play_after_install first to say whether the game starts afterwards.
void Launcher::dev_offer_module_download(bool update) {
  const bool yes =
      update ? dialogs().ask_yes_no("Update the module",
                                    "A newer Tarvesh Drovane module version is available.\n\n"
                                    "Download it now (~430 MB)? Play continues automatically when it finishes.")
             : dialogs().ask_yes_no("Install the module",
                                    "The Tarvesh Drovane module is not installed for this Warband copy yet.\n\n"
                                    "Download it now from the dev server (~430 MB)? Play continues automatically "
                                    "when it finishes.");
  if (!yes || !warband_path) return;
  const fs::path exe = *warband_path;
  if (!folder_ready(*this, game_dir(exe) / MODULES_DIR,
                    "Windows does not let the launcher write there. Right-click the launcher, choose Run as "
                    "administrator, then press Play again."))
    return;
  // Keeps Play and both links from starting a second job meanwhile. Each of the two end handlers
  // sets it back, so a new way out of the thread must reach one of them.
  btn_enabled = false;
  set_status("Downloading the module...");
  QPointer<Launcher> self(this);
  std::thread([self, exe] {
    try {
      dev_install_module(exe, status_progress(self));
      post_to_window<Launcher>(self, [](Launcher& w) { w.dev_module_done(); });
    } catch (const std::exception& e) {
      log_line("module install failed: " + repr(e));
      // Copied because the exception is gone by the time the posted function runs.
      const std::string text = e.what();
      post_to_window<Launcher>(self, [text](Launcher& w) { w.dev_module_failed(text); });
    }
  }).detach();
}

// Returns true when the module is installed and not known to be outdated. On false an offer has
// been made, and an accepted download resumes play through dev_module_done. The caller must have
// made sure that warband_path is set.
bool Launcher::dev_module_ready_for_play() {
  const fs::path exe = *warband_path;
  if (!dev_module_installed(exe)) {
    dev_play_after_install = true;
    dev_offer_module_download(false);
    return false;
  }
  // Once an update is known there is no need to ask the server again. A failed check is logged and
  // play goes on with the installed module.
  if (!dev_module_outdated) {
    try {
      set_status("Checking for a module update...");
      canvas->viewport()->repaint();  // the fetch below holds the window's thread
      // Half the time limit of the start-up check, since the window cannot react while this waits.
      const Manifest man = dev_fetch_module_manifest(std::chrono::milliseconds(5000));
      const long long installed = dev_installed_version(exe);
      const long long served = manifest_int(man, "module_version");
      log_line(
          fmt::sprintf("play: module installed v%s, served v%s", std::to_string(installed), std::to_string(served)));
      if (served > 0 && (installed == 0 || installed < served)) dev_module_outdated = true;
    } catch (const std::exception& e) {
      log_line("play: module update check failed: " + repr(e));
    }
  }
  // Tested anew rather than as an else, because the check above may just have raised the flag.
  if (dev_module_outdated) {
    dev_play_after_install = true;
    dev_offer_module_download(true);
    return false;
  }
  return true;
}

// Runs on the window's thread after a successful install. The outdated flag is cleared before
// on_play, or dev_module_ready_for_play would offer the same update again.
void Launcher::dev_module_done() {
  btn_enabled = true;
  dev_module_outdated = false;
  dev_refresh_modlink();
  if (dev_play_after_install) {
    set_status("Module installed. Starting the game...");
    on_play();
  } else {
    set_status("Module installed.");
  }
}

// Leaves dev_module_outdated alone, so the next dev_module_ready_for_play makes the offer again.
void Launcher::dev_module_failed(const std::string& error) {
  btn_enabled = true;
  set_status("Module download failed.");
  dialogs().show_error("Download failed",
                       "Could not install the module:\n" + error + "\n\nCheck your connection and try Play again.");
}

// The label follows what is on disk. If looking there throws, the link keeps its last text and
// colour.
void Launcher::dev_refresh_modlink() {
  if (!modlink_item) return;
  try {
    if (warband_path && dev_module_installed(*warband_path)) {
      modlink_item->set_text("Uninstall module");
      modlink_item->set_fill(RED);
    } else {
      modlink_item->set_text("Install module");
      modlink_item->set_fill(GREEN);
    }
  } catch (...) {
  }
}

// One link does both jobs, chosen by whether the module is on disk at the moment of the click, not
// by the label shown.
void Launcher::dev_modlink_click() {
  if (busy || !btn_enabled) return;
  if (!warband_path) {
    dialogs().show_error("Warband missing", "Set the Warband path first ('Change Warband path...').");
    return;
  }
  if (dev_module_installed(*warband_path)) {
    if (!dialogs().ask_yes_no("Uninstall the module",
                              "Remove the Tarvesh Drovane module from this Warband copy?\n\n"
                              "Your characters and progress live on the server and are not affected."))
      return;
    try {
      const fs::path folder = module_dir(*warband_path, DROVANE_MODULE);
      // The deletion is recursive, so the last part of the path must be exactly the module's name;
      // a path that ended at the folder above would take every other module with it.
      if (fs::is_directory(folder) && folder.filename() == u8path(DROVANE_MODULE)) fs::remove_all(folder);
      set_status("Module uninstalled.");
    } catch (const std::exception& e) {
      log_line("module uninstall failed: " + repr(e));
      dialogs().show_error("Uninstall failed", e.what());
    }
    // Runs after a failure too, as the removal may have got part of the way.
    dev_refresh_modlink();
    return;
  }
  // An earlier Play may have left this set; an install asked for by the link must not start the
  // game.
  dev_play_after_install = false;
  dev_offer_module_download(false);
}

// Works like the module link: removes the pack when it is there, otherwise asks, checks the folder
// and downloads in the background.
void Launcher::dev_shaders_click() {
  if (busy || !btn_enabled) return;
  if (!warband_path) {
    dialogs().show_error("Warband missing", "Set the Warband path first ('Change Warband path...').");
    return;
  }
  if (dev_shaders_installed(*warband_path)) {
    dev_shaders_uninstall();
    return;
  }
  if (!dialogs().ask_yes_no("Install shaders",
                            "Download and install the shader pack (~50 MB) for this Warband copy?\n\n"
                            "In game: press END to open the ReShade menu and manage effects, and / to turn the "
                            "shaders on or off."))
    return;
  const fs::path exe = *warband_path;
  // Checks the game folder itself, not the modules folder, because the shader files go there.
  if (!folder_ready(*this, game_dir(exe),
                    "Windows does not let the launcher write the shader files there. Right-click the launcher, "
                    "choose Run as administrator, then install the shaders again."))
    return;
  btn_enabled = false;
  set_status("Downloading shaders...");
  QPointer<Launcher> self(this);
  std::thread([self, exe] {
    try {
      dev_install_shaders(exe, status_progress(self));
      post_to_window<Launcher>(self, [](Launcher& w) {
        w.set_status("Shaders installed. END = ReShade menu, / = shaders on/off.");
        w.dev_refresh_shaderslink();
      });
    } catch (const std::exception& e) {
      log_line("shaders install failed: " + repr(e));
      const std::string text = e.what();
      post_to_window<Launcher>(self, [text](Launcher& w) {
        w.set_status("Shaders install failed.");
        w.dialogs().show_error("Shaders failed", text);
      });
    }
    // Reached after success and after a caught failure alike, so the buttons come back either way.
    post_to_window<Launcher>(self, [](Launcher& w) { w.btn_enabled = true; });
  }).detach();
}

// Runs on the window's thread from the question to the removal, unlike the install.
void Launcher::dev_shaders_uninstall() {
  if (!warband_path) return;
  if (!dialogs().ask_yes_no("Uninstall shaders", "Remove the shader pack from this Warband copy?")) return;
  const int removed = dev_remove_shaders(*warband_path);
  set_status(q(fmt::sprintf("Shaders uninstalled (%d files removed).", removed)));
  dev_refresh_shaderslink();
}

void Launcher::dev_refresh_shaderslink() {
  if (!shaderslink_item) return;
  try {
    shaderslink_item->set_text(warband_path && dev_shaders_installed(*warband_path) ? "Uninstall shaders"
                                                                                    : "Install shaders (optional)");
  } catch (const std::exception& e) {
    log_line("shaders link refresh failed: " + repr(e));
  }
}

}  // namespace tarvsd
