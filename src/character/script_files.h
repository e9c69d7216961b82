#pragma once
// The three script patches applied to Modules/Native/scripts.txt under the Warband folder.
// Each returns true when its patch is in place afterwards (applied now or found applied),
// false when it was not applied; the file is then byte for byte as it was. Before its
// first application each keeps a one-time backup of the file beside it (".bak-tdx",
// ".bak-tdx-e49", ".bak-tdx-v4"). Backup and file are written under a temporary name and
// renamed into place. Nothing is thrown.
#include <filesystem>

namespace tarvsd {

// A: backend items in the equipment menu.
bool patch_native_scripts(const std::filesystem::path& warband_dir);
// B: the event 49 handler for backend items.
bool patch_native_scripts_event49(const std::filesystem::path& warband_dir);
// C: the item class classifier at engine start.
bool patch_native_scripts_boot_classifier(const std::filesystem::path& warband_dir);

}  // namespace tarvsd
