#pragma once
// How Play starts each copy of the game: the executable in its folder on Windows, the
// native port through its script, a Wine prefix's game through wine, and a Steam copy off
// Windows through Steam, which starts the game itself.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "game/game_copy.h"
#include "game/running_game.h"
#include "platform/process.h"

namespace tarvsd {

inline constexpr const char* FLATPAK_STEAM_APP = "com.valvesoftware.Steam";
inline constexpr const char* STEAM_RUN_URL = "steam://rungameid/48700";

// The programs that ask Steam to start the game, in the order they are tried: the Steam
// command ("steam -applaunch 48700", through flatpak for Steam's Flatpak), then the
// steam:// address through the desktop's opener (xdg-open).
std::vector<platform::ProcessOptions> steam_launch_commands(const GameCopy& copy);

// Starts the copy's game (WSE2 when `wse2` names its executable: it starts from its own
// folder). A Steam copy off Windows is started through Steam and then followed in the
// process list; WSE2 cannot be chosen that way (Steam starts mb_warband.exe), which the log
// says. Throws std::runtime_error with the system's message when nothing could be started.
std::shared_ptr<RunningGame> start_warband(const GameCopy& copy, const std::optional<std::filesystem::path>& wse2);

}  // namespace tarvsd
