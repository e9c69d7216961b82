/*
 * Both keys are set inside one callback, so a single update of the settings file carries name and
 * guid together, and a throw from it ends in the log.
 */
#include "character/remember_identity.h"

#include <fmt/printf.h>

#include "core/log.h"
#include "core/repr.h"
#include "core/settings.h"

namespace tarvsd {

void remember_identity(const std::filesystem::path& cfg_path, const std::string& name, const std::string& guid) {
  try {
    update_config_file_or_throw(cfg_path, [&](Json& settings) {
      settings["tarvsd_seen_name"] = name;
      settings["tarvsd_seen_guid"] = guid;
    });
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("identity not saved: %s", repr(e)));
  }
}

}  // namespace tarvsd
