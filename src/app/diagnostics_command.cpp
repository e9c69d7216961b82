/*
 * Gathers and writes the diagnostics zip, turning a standard exception from either step into exit
 * code 1 and a message.
 */
#include "app/diagnostics_command.h"

#include <ctime>

#include "core/file_io.h"
#include "diagnostics/diagnostics_bundle.h"
#include "platform/utf8_path.h"

namespace tarvsd {

CommandResult write_diagnostics_command(const std::filesystem::path& path) {
  // A path that is not an existing folder is taken as the zip file itself.
  const std::filesystem::path zip = is_dir(path) ? path / diagnostics_file_name(std::time(nullptr)) : path;
  try {
    write_diagnostics(zip, gather_diagnostics());
  } catch (const std::exception& e) {
    return {1, std::string("tarvsd-launcher: no diagnostics written: ") + e.what()};
  }
  return {0, "Diagnostics written to " + u8str(zip)};
}

}  // namespace tarvsd
