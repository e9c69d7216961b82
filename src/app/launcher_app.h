#pragma once
// The launcher put together: the window, every view and flow in their order, and the start
// (what starts when). Nothing below this folder knows the whole.
#include <memory>

#include "core/dialogs.h"
#include "window/launcher_window.h"

namespace tarvsd {

// A window with every feature installed and its start under way: the game's discovery, the
// recovery of a font an earlier run left swapped and the WSE2 lookup run off the window's
// thread with Play held; then the pictures and the start-up timers. `started` (see
// LauncherStart) tells when the game is known.
std::unique_ptr<LauncherWindow> build_launcher(Dialogs& dialogs);

// `--repair-module`: the window starts the module's repair as soon as the game is known.
void repair_module_at_start(LauncherWindow& window);

}  // namespace tarvsd
