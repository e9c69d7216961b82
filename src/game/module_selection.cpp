#include "game/module_selection.h"

#include "game/game_layout.h"

namespace tarvsd {

bool warband_module_installed(const std::filesystem::path& warband_exe, const std::string& module) {
  if (warband_exe.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(module_dir(warband_exe, module) / MODULE_INI, ec);
}

}  // namespace tarvsd
