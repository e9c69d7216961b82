/*
 * Describes the system from uname as name, release and machine joined by dashes; the Windows and
 * Wine answers are constants.
 */
#include <sys/utsname.h>

#include "platform/os_info.h"

namespace tarvsd::platform {

std::string os_description() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return std::string(u.sysname) + "-" + u.release + "-" + u.machine;
}

bool host_is_windows() { return false; }

std::optional<std::string> wine_host_version() { return std::nullopt; }

}  // namespace tarvsd::platform
