#pragma once
// Lookup of the launcher's own asset files (typeface, icon, menu background).
#include <filesystem>
#include <optional>
#include <string>

namespace tarvsd {

// The asset root + name, then the launcher folder + "bundled_assets" + name; the first
// that is a regular file. A file-system error on a candidate skips it.
std::optional<std::filesystem::path> asset_file(const std::string& name);

}  // namespace tarvsd
