#pragma once
// "Change Warband path...": where the folder picker opens, how a picked folder is turned
// into the game executable, and the picker loop with its Retry/Cancel question.
#include <filesystem>
#include <optional>

#include "core/dialogs.h"
#include "game/warband_discovery.h"

namespace tarvsd {

// mb_warband.exe for the executable itself, any file of the game, the game folder, its
// Modules folder, a module folder (up to five folders below the game folder), or the
// folder that holds game folders (first in sorted order). Off Windows the native port's
// mb_warband_linux or mb_warband.sh (as picked) count as well, after mb_warband.exe; in a
// Wine prefix (Lutris, Heroic, Bottles) the pick is the game's folder inside drive_c.
std::optional<std::filesystem::path> resolve_warband_exe(const std::filesystem::path& picked);
// First existing game library folder on a fixed disk.
std::optional<std::filesystem::path> browse_hint_dir(const DiscoverySources& src = system_sources());
// The folder the picker opens in (always a path).
std::filesystem::path browse_start_dir(const DiscoverySources& src = system_sources());

inline constexpr const char* BROWSE_TITLE = "Select the folder where Mount & Blade Warband is installed";
inline constexpr const char* NOT_FOUND_TITLE = "Warband was not found there";
std::string not_found_message(const std::filesystem::path& picked);

// The picker loop. Returns the chosen executable, already saved as warband_path, or
// nothing when the player gave up.
std::optional<std::filesystem::path> prompt_for_warband_path(Dialogs& dialogs,
                                                             const DiscoverySources& src = system_sources());

}  // namespace tarvsd
