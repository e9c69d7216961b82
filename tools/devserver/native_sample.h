#pragma once
// Native module files for a sandbox game folder, in the shape the armor pass dresses: a
// troops.txt with both multiplayer profile troops (CR LF lines, as the game ships it) and
// a scripts.txt in which the three script patches all apply.
#include <filesystem>
#include <string>

namespace tarvsd::devserver {

std::string sample_native_troops();
std::string sample_native_scripts();

// Writes troops.txt and scripts.txt into `native_dir` (created when missing).
void write_sample_native(const std::filesystem::path& native_dir);

}  // namespace tarvsd::devserver
