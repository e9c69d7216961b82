/*
 * Checks a folder against the game's own ones by name, then by file identity under the game
 * folder.
 */
#include "game/game_layout.h"

#include "platform/file_identity.h"

namespace tarvsd {

bool is_game_own_folder(const std::filesystem::path& game, const std::filesystem::path& dir) {
  if (is_game_own_dir(u8str(dir.filename()))) return true;
  for (const char* own : GAME_OWN_DIRS)
    if (platform::same_file(dir, game / own)) return true;
  return false;
}

}  // namespace tarvsd
