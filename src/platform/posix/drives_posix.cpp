/*
 * Reports no fixed drives: an empty list, not an error.
 */
#include "platform/drives.h"

namespace tarvsd::platform {

std::vector<std::string> fixed_drives() { return {}; }

}  // namespace tarvsd::platform
