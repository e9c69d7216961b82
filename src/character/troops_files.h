#pragma once
// The troops files of the game's Native module and of the Tarvesh Drovane module, dressed
// in the player's backend character before every game start. No backup is kept: the
// records are rewritten from the current character every time. A file is replaced whole
// through a temporary name, or left as it was.
#include <filesystem>

#include "character/character_record.h"
#include "character/troops_patch.h"

namespace tarvsd {

// Modules/Native/troops.txt under the Warband folder. True when written. A read error
// throws (std::filesystem_error), as does a record lacking a field Native needs.
bool patch_native_troops(const std::filesystem::path& warband_dir, const CharacterRecord& ch);

// Modules/Tarvesh Drovane/troops.txt: both profile troops. True when written.
bool patch_module_troops(const std::filesystem::path& warband_dir, const CharacterRecord& ch);

// The same file: the account's characters as character troops 1..11. True when at least
// one was written.
bool patch_module_character_troops(const std::filesystem::path& warband_dir, const Roster& roster);

}  // namespace tarvsd
