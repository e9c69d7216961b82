#pragma once
// How the game starts: the module its start window preselects, the WSE2 executable beside
// it, and the two engine settings the launcher keeps in rgl_config.txt.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "game/game_copy.h"
#include "platform/registry.h"

namespace tarvsd {

// True when Modules/<module>/module.ini exists beside the given mb_warband.exe.
bool warband_module_installed(const std::filesystem::path& warband_exe, const std::string& module);

// Writes the module folder name where the copy's game takes the module of its next start:
// as last_module_warband under HKEY_CURRENT_USER\Software\MountAndBladeWarbandKeys (in the
// registry, or in a Wine prefix's user.reg, which is left alone while `game_running` says
// the game runs or the prefix's wineserver runs: Wine would write its own copy back), or in
// the native port's ~/.mbwarband/last_module_warband. False (and a log line saying why) on
// failure.
bool set_warband_module(const GameCopy& copy, const std::string& module,
                        platform::Registry& registry = platform::system_registry(),
                        const std::function<bool()>& game_running = {});

// WSE2/mb_warband_wse2.exe, then mb_warband_wse2.exe in the game folder; nothing for an
// empty game path or when neither exists.
std::optional<std::filesystem::path> find_wse2_exe(const std::filesystem::path& warband_exe);

// Turns vsync off and caps the frame rate at 200 in the copy's rgl_config.txt, rewriting only
// the lines that need it and keeping every other byte. Returns (changed, "ok"),
// (false, "no rgl_config.txt yet") or (false, "error: ...").
std::pair<bool, std::string> patch_rgl_config(const GameCopy& copy);

}  // namespace tarvsd
