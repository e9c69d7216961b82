// The play sequence's entry points on the window. Play has no sequence to run yet: a click
// does nothing, and there is no font of ours to put back at start.
#include "window/launcher.h"

namespace tarvsd {

void Launcher::on_play() {}

void Launcher::_startup_font_recovery() {}

}  // namespace tarvsd
