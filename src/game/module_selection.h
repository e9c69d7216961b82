#pragma once
#include <filesystem>
#include <string>

namespace tarvsd {

// True when Modules/<module>/module.ini exists beside the given mb_warband.exe.
bool warband_module_installed(const std::filesystem::path& warband_exe, const std::string& module);

}  // namespace tarvsd
