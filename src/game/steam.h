#pragma once
// The Steam client as the play sequence needs it: does this copy of the game need it, is it
// running, and where is its executable.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "game/game_copy.h"
#include "platform/registry.h"

namespace tarvsd {

inline constexpr const char* STEAM_EXE = "steam.exe";
inline constexpr const char* STEAM_KEY = "Software\\Valve\\Steam";
inline constexpr const char* STEAM_EXE_VALUE = "SteamExe";
inline constexpr const char* STEAM_SILENT_ARG = "-silent";

// True when steam_api.dll lies beside the game executable; any failure gives false.
bool install_needs_steam(const std::filesystem::path& warband_exe);
// Whether Play starts Steam and waits for it before it starts the game itself: the Windows
// copy that needs Steam. A Steam copy off Windows is started through Steam instead.
bool copy_needs_steam_first(const GameCopy& copy);

// The tasklist probe for steam.exe; off Windows, and on any failure, false.
bool steam_running();

// HKCU Software\Valve\Steam "SteamExe" when it names an existing file, else the first
// existing of the two usual install paths, else nothing.
std::optional<std::filesystem::path> steam_exe_path(const platform::Registry& registry = platform::system_registry());

// How the play sequence sees Steam. The default asks the system; tests steer it.
struct SteamProbe {
  std::function<bool()> running = steam_running;
  std::function<std::optional<std::filesystem::path>()> exe_path = [] { return steam_exe_path(); };
};

// The wait after starting Steam: polls `running` every timings().steam_poll_interval until
// timings().steam_wait_deadline; once it runs, gives it timings().steam_settle to finish
// starting. True when Steam came up; false at the deadline or as soon as `stop` is asked.
bool wait_for_steam(const std::function<bool()>& running, const std::stop_token& stop = {});

}  // namespace tarvsd
