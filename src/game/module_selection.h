#pragma once
// How the game starts: the module its start window preselects, the WSE2 executable beside
// it, and the two engine settings the launcher keeps in rgl_config.txt.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/registry.h"

namespace tarvsd {

// True when Modules/<module>/module.ini exists beside the given mb_warband.exe.
bool warband_module_installed(const std::filesystem::path& warband_exe, const std::string& module);

// Writes the module folder name as last_module_warband under
// HKEY_CURRENT_USER\Software\MountAndBladeWarbandKeys. False (and a log line) on failure.
bool set_warband_module(const std::string& module, platform::Registry& registry = platform::system_registry());

// WSE2/mb_warband_wse2.exe, then mb_warband_wse2.exe in the game folder; nothing for an
// empty game path or when neither exists.
std::optional<std::filesystem::path> find_wse2_exe(const std::filesystem::path& warband_exe);

// The rgl_config.txt the launcher adjusts: Documents, then OneDrive/Documents, under home.
std::optional<std::filesystem::path> find_rgl_config(const std::filesystem::path& home);

// Turns vsync off and caps the frame rate at 200, rewriting only the lines that need it and
// keeping every other byte. Returns (changed, "ok"), (false, "no rgl_config.txt yet") or
// (false, "error: ...").
std::pair<bool, std::string> patch_rgl_config();
std::pair<bool, std::string> patch_rgl_config(const std::filesystem::path& home);

}  // namespace tarvsd
