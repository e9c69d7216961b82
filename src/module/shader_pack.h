#pragma once
// The optional shader pack: a zip laid out relative to the Warband folder, named by the
// module manifest's "reshade" object. The shaders manifest lists its entry names; it is
// what the uninstall removes and its presence means the pack is installed.
#include <filesystem>
#include <string>
#include <vector>

#include "module/module_channel.h"

namespace tarvsd {

inline constexpr const char* SHADERS_PART_DL = "tarvsd_shaders.zip.part_dl";

// The shaders manifest: {"files": [...]} on one line, a blank after each colon and comma
// as in the module's version marker, non-ASCII escaped.
std::string shaders_manifest_text(const std::vector<std::string>& names);

// Download, unpack into the Warband folder, write the shaders manifest. Throws on failure
// ("shader pack not listed in the manifest" when the manifest has no pack); a stop is
// honoured during the download only, as for the module.
void dev_install_shaders(const std::filesystem::path& warband_exe, const DevProgress& progress,
                         const InstallStop& stop = {});

// Deletes the listed files and the pack's top-level folders, then the shaders manifest.
// Only names that stay inside the Warband folder are touched, and a folder of the game's
// own layout is never removed as the pack's. Returns the files removed.
int dev_remove_shaders(const std::filesystem::path& warband_exe);

}  // namespace tarvsd
