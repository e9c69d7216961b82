#pragma once
// The player's "Fix Server List (Favorites)" and "Undo Server List Fix": the seven official
// records go in front of the first profile's favourites, in the game's profiles.dat and in
// WSE2's, with a one-time backup per file that the undo copies back.
//
// Everything here may run on any thread; only the functions that take a Dialogs show boxes.
// The fix, the undo and their game test may wait up to 10 s on the process lister.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dialogs.h"
#include "game/game_copy.h"

namespace tarvsd {

inline constexpr const char* FAVSEED_TITLE = "Fix Server List";
inline constexpr const char* FAVSEED_BACKUP_SUFFIX = ".tarvsbak";  // profiles.dat -> profiles.dat.tarvsbak
// The question asked before the fix.
extern const char* const FAVSEED_QUESTION;

using FavseedResult = std::pair<bool, std::string>;  // (success, message for the player)

// What the fix and the undo say for a copy whose profiles.dat the launcher does not know.
extern const char* const FAVSEED_NATIVE_UNKNOWN;

// The copy's "Mount&Blade Warband/profiles.dat", then "Mount&Blade Warband WSE2/profiles.dat"
// under its APPDATA folder, each only when it exists (relative to the working folder when
// APPDATA is unset); none for the native port.
std::vector<std::filesystem::path> favseed_all_profiles_paths(const GameCopy& copy = describe_game_copy({}));
std::filesystem::path favseed_backup_path(const std::filesystem::path& profiles_dat);

// Where the first profile's favourites count stands (fixed offsets from the file's start),
// or the message saying which layout check failed.
struct FavseedLayout {
  std::size_t cnt_off = 0;
  std::string refusal;  // empty: the layout was recognised
};
FavseedLayout favseed_first_list(std::string_view d);
// The file with the seven records for `ip` in front of the list counted at `cnt_off` and the
// count raised by 7; nothing when the first of them already stands first.
std::optional<std::string> favseed_insert(std::string_view d, std::size_t cnt_off, const std::string& ip);

// The fix's and the undo's game test: any mb_warband.exe process counts, whatever its memory.
// Throws when the process lister does not answer in time: the game may still hold the file,
// so the action ends there. Off Windows: the copy's game in the process list.
bool favseed_game_running(const GameCopy& copy = describe_game_copy({}));

// One file. Leaves it untouched when a layout check fails and says which. Throws when a
// file cannot be read or written (the file then stays as it was).
FavseedResult favseed_apply_one(const std::filesystem::path& fp);
// Every file of the copy; one line per file ("<folder>: <message>"). Refused while the game
// runs.
FavseedResult favseed_apply(const std::function<bool()>& game_running, const GameCopy& copy = describe_game_copy({}));
// Copies each file's backup back over it. Refused while the game runs.
FavseedResult favseed_restore(const std::function<bool()>& game_running, const GameCopy& copy = describe_game_copy({}));

// The fix or the undo with an error (a file that cannot be read or written) logged and its
// text made the failure's message: nothing may escape into the window's event loop.
FavseedResult favseed_guarded(const std::function<FavseedResult()>& action);
// The result in an information box (success) or a warning box (failure), titled
// "Fix Server List".
void favseed_show_result(Dialogs& dialogs, const FavseedResult& r);

// The two text buttons of the main view: the question, the action, and its result in an
// information box (success) or a warning box (failure), all titled "Fix Server List".
void favseed_click(Dialogs& dialogs, const std::function<bool()>& game_running);
void favseed_undo(Dialogs& dialogs, const std::function<bool()>& game_running);

}  // namespace tarvsd
