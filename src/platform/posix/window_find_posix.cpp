/*
 * POSIX stubs: no window is ever found, and window automation reports itself as unsupported.
 */
#include "platform/window_automation.h"

namespace tarvsd::platform {

bool find_visible_window(long, const std::string&) { return false; }
bool window_automation_supported() { return false; }
void allow_foreground_for(long) {}

}  // namespace tarvsd::platform
