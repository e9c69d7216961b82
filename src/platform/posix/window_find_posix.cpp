#include "platform/window_automation.h"

namespace tarvsd::platform {

bool find_visible_window(long, const std::string&) { return false; }
bool window_automation_supported() { return false; }

}  // namespace tarvsd::platform
