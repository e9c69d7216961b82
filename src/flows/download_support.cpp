/*
 * Holds the steps that a background download goes through around the transfer itself. A folder
 * test runs on a worker while Play is held, and its answer leads to the caller's continuation, an
 * elevated restart or an error box. The two adapters turn a job's single report channel into the
 * text callback and the unpacking signal that an installer takes.
 */
#include "flows/download_support.h"

#include <QPointer>
#include <QTimer>

#include "core/elevation.h"
#include "platform/utf8_path.h"
#include "window/launcher_window.h"

namespace tarvsd {

std::string cut_status_text(const std::string& text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx, so only the first byte of a character counts
    // and the cut never splits one. With limit 2, "aéb" (61 C3 A9 62) is cut at index 3, keeping
    // three bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == limit) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

void when_folder_ready(LauncherWindow& window, QObject* receiver, const std::filesystem::path& folder,
                       const std::string& advice, std::function<void()> go) {
  LauncherState& state = window.state();
  state.hold_play();
  run_job<bool>("tarvsd-folder-check", receiver, [folder] { return dev_dir_writable(folder); },
                {.done =
                     [&window, &state, folder, advice, go](bool writable) {
                       // Released before every branch, so `go` can take its own hold.
                       state.release_play();
                       if (writable) {
                         go();
                         return;
                       }
                       // A process that is already elevated skips the restart and gets the error
                       // box, which prevents a restart loop.
                       if (!dev_is_admin() && dev_relaunch_elevated()) {
                         state.set_status("Restarting with administrator rights...");
                         QPointer<LauncherWindow> self(&window);
                         QTimer::singleShot(300, &window, [self] {
                           if (self) self->close();
                         });
                         return;
                       }
                       window.dialogs().show_error(
                           "Administrator rights needed",
                           "Warband is installed in a protected folder:\n" + u8str(folder) + "\n\n" + advice);
                     },
                 .failed = [&state](const Error&) { state.release_play(); }});
}

DevProgress install_status(const JobProgress<InstallReport>& report) {
  return [report](std::optional<double>, const std::string& text) {
    // An exception from the report channel stops here, so a lost status text cannot abort the
    // install.
    try {
      report({cut_status_text(text)});
    } catch (...) {
    }
  };
}

InstallStop install_stop(std::stop_token token, const JobProgress<InstallReport>& report) {
  return {std::move(token), [report] { report({.unpacking = true}); }};
}

}  // namespace tarvsd
