/*
 * Resolves an asset name against the two folders of the current AppEnvironment, returning the
 * first regular file; in packaged mode both folders are the same.
 */
#include "core/asset_file.h"

#include "core/app_environment.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

std::optional<fs::path> asset_file(const std::string& name) {
  const auto env = app_environment();
  for (const auto& candidate : {env.asset_root / u8path(name), env.launcher_dir / "bundled_assets" / u8path(name)}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tarvsd
