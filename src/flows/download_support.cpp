#include "flows/download_support.h"

#include <QPointer>
#include <QTimer>

#include "core/elevation.h"
#include "module/module_channel.h"
#include "platform/utf8_path.h"
#include "window/launcher_window.h"

namespace tarvsd {

std::string cut_status_text(const std::string& text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == limit) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

bool folder_ready(LauncherWindow& window, const std::filesystem::path& folder, const std::string& advice) {
  if (dev_dir_writable(folder)) return true;
  if (!dev_is_admin() && dev_relaunch_elevated()) {
    window.state().set_status("Restarting with administrator rights...");
    QPointer<LauncherWindow> self(&window);
    QTimer::singleShot(300, &window, [self] {
      if (self) self->close();
    });
    return false;
  }
  window.dialogs().show_error("Administrator rights needed",
                              "Warband is installed in a protected folder:\n" + u8str(folder) + "\n\n" + advice);
  return false;
}

}  // namespace tarvsd
