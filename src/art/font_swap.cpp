#include "art/font_swap.h"

#include <system_error>

#include "core/app_environment.h"
#include "core/file_io.h"
#include "core/log.h"
#include "game/game_layout.h"
#include "platform/environment.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

fs::path with_suffix(const fs::path& p, const char* suffix) {
  fs::path out = p;
  out += suffix;
  return out;
}

}  // namespace

fs::path FONT_ASSET_DDS() {
  const AppEnvironment env = app_environment();
  fs::path in_assets = env.launcher_dir / FONT_ASSETS_DIR / FONT_ASSET_NAME;
  std::error_code ec;
  if (fs::is_regular_file(in_assets, ec)) return in_assets;
  return env.asset_root / FONT_ASSET_NAME;
}

std::map<fs::path, fs::path> get_font_targets(const fs::path& warband_dir) {
  return {{warband_dir / MODULES_DIR / NATIVE_MODULE / TEXTURES_DIR / FONT_DDS, FONT_ASSET_DDS()}};
}

bool swap_to_tarvsd_font(const fs::path& warband_dir) {
  const fs::path atlas = FONT_ASSET_DDS();
  std::error_code ec;
  if (!fs::is_regular_file(atlas, ec)) return false;
  try {
    for (const auto& [target, source] : get_font_targets(warband_dir)) {
      if (!fs::is_regular_file(target)) continue;
      // The backup is made once and never overwritten, so it always holds the game's file
      // even when a previous launcher ended with our atlas in place. It appears only whole
      // (renamed into place): a copy cut short must never become the "original".
      const fs::path backup = with_suffix(target, FONT_BAK_SUFFIX);
      if (!fs::exists(backup)) replace_with_copy(target, backup);
      // Replaced only by a rename, so the target never holds half of either file.
      replace_with_copy(source, target);
    }
    return true;
  } catch (const std::exception& e) {
    trace(std::string("font swap failed: ") + e.what());
    return false;
  }
}

void restore_vanilla_font(const fs::path& warband_dir) {
  try {
    for (const auto& [target, source] : get_font_targets(warband_dir)) {
      const fs::path backup = with_suffix(target, FONT_BAK_SUFFIX);
      if (fs::exists(backup)) replace_with_copy(backup, target);
    }
  } catch (const std::exception& e) {
    // Never fails the caller; the next start's recovery tries again.
    trace(std::string("font restore failed: ") + e.what());
  } catch (...) {
    trace("font restore failed");
  }
}

void startup_font_recovery(const fs::path& warband_exe) {
  if (warband_exe.empty()) return;
  const fs::path dir = game_dir(warband_exe);
  const fs::path xml = dir / DATA_DIR / FONT_DATA_XML;
  const fs::path xml_backup = with_suffix(xml, FONT_BAK_SUFFIX);
  std::error_code ec;
  if (fs::is_regular_file(xml_backup, ec)) {
    try {
      replace_with_copy(xml_backup, xml);
      fs::remove(xml_backup);
      trace("legacy Data/font_data.xml.tarvsd_bak restored + removed");
    } catch (const std::exception& e) {
      trace(std::string("legacy XML restore failed: ") + e.what());
    }
  }
  restore_vanilla_font(dir);
}

}  // namespace tarvsd
