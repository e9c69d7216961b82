#pragma once
// The seeding at every Play: each profile of the game's profiles.dat that the walker can
// validate gets the official servers its favourites lack, in front of its own records.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "favourites/profiles_file.h"
#include "game/game_copy.h"

namespace tarvsd {

// What the Play seeding says for a copy whose profiles.dat the launcher does not know.
inline constexpr const char* NATIVE_PROFILES_UNKNOWN =
    "the native Linux version keeps profiles.dat where the launcher does not know it - favourites left alone";

struct FavPatchResult {
  int changed = 0;  // profiles changed
  int added = 0;    // records added over all profiles
  std::string message;
};

struct FavSeeded {
  std::string bytes;  // the whole new file
  int changed = 0;
  int added = 0;
};

// The file with the official servers at `ip` that each profile lacks (by address and port)
// put in front of its list, its count raised; every other byte kept. Nothing when no profile
// lacks any. `profiles` is the finder's answer for `data`.
std::optional<FavSeeded> seed_profiles(std::string_view data, const std::vector<FavProfile>& profiles,
                                       const std::string& ip);

// Never throws. Works on the copy's profiles.dat. `game_live` is the live-game test: while
// the game runs it rewrites the file on exit, so the file is left alone. Messages: "Warband
// is open - favourites left alone", "no profiles.dat yet (play multiplayer once first)", "no
// character profiles could be validated", "all characters already have our servers", "ok",
// "error: <text>", and for the native port NATIVE_PROFILES_UNKNOWN.
FavPatchResult patch_mp_favourites(const std::function<bool()>& game_live,
                                   const GameCopy& copy = describe_game_copy({}));

// The live-game test for a copy: the Windows copy's memory test (tasklist), else the copy's
// game in the process list.
bool copy_game_live(const GameCopy& copy);

// The Play step: seeds, writes the log line, and returns the status text to show when at
// least one profile was changed.
std::optional<std::string> seed_favourites_for_play(const std::function<bool()>& game_live,
                                                    const GameCopy& copy = describe_game_copy({}));
std::optional<std::string> seed_favourites_for_play(const GameCopy& copy);

}  // namespace tarvsd
