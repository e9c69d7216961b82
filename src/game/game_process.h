#pragma once
// The game's process when the launcher did not start it itself: Steam starts a Steam copy,
// so Play, the launch watchers and the tests for a running game find it in the process list.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_copy.h"
#include "platform/process_list.h"

namespace tarvsd {

// What is read of the running processes; the system's unless a test replaces it.
struct ProcessProbe {
  std::function<std::vector<platform::RunningProcess>()> list = platform::running_processes;
  std::function<std::vector<std::string>(long)> arguments = platform::process_arguments;
  std::function<std::optional<std::string>(long, const std::string&)> environment = platform::process_environment_value;
  std::function<std::filesystem::path(long)> executable = platform::process_executable;
};

// The Linux path of a path on Wine's Z: drive, which maps the whole file system
// ("Z:\home\deck\x.exe" -> "/home/deck/x.exe"); nothing for any other path.
std::optional<std::filesystem::path> wine_unix_path(std::string_view windows_path);

// Whether a process is the game of this copy. Under Wine the game's name is mb_warband.exe
// (or WSE2's mb_warband_wse2.exe) and its first argument its Windows path, which must lie in
// the copy's folder when it is on the Z: drive; Steam gives it SteamGameId=48700 in its
// environment. The native port runs as mb_warband_linux (its name, executable or first
// argument), from the copy's folder where that can be read. The Windows copy is known by
// its name.
bool is_game_process(const GameCopy& copy, const platform::RunningProcess& process, const ProcessProbe& probe);
// The first running process that is the copy's game.
std::optional<long> find_game_process(const GameCopy& copy, const ProcessProbe& probe = {});

// Whether Wine still runs in the prefix `prefix` (a game's or Steam's program, or the
// prefix's wineserver lingering after the last one ended): its server answers where Wine
// finds it, or a wineserver process names the prefix in its WINEPREFIX. While it runs, the
// server keeps the prefix's registry in memory and writes it back over user.reg.
bool wine_prefix_in_use(const std::filesystem::path& prefix, const ProcessProbe& probe = {},
                        const std::function<bool(const std::filesystem::path&)>& server_answers = {});

}  // namespace tarvsd
