#include "game/game_probe.h"

#include "game/game_layout.h"
#include "platform/process_list.h"

namespace tarvsd {

bool warband_running() { return platform::tasklist_has_image(WARBAND_EXE); }

}  // namespace tarvsd
