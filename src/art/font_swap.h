#pragma once
// The in-game font swap: the Native module's font atlas is replaced by ours right before a
// game start and the game's own file is copied back from a one-time backup when the game
// ends and at every launcher start. The glyph table stays the game's own.
#include <filesystem>
#include <map>


namespace tarvsd {

inline constexpr const char* FONT_ASSET_NAME = "tarvsd_playfair.dds";
inline constexpr const char* FONT_ASSETS_DIR = "font_assets";
inline constexpr const char* FONT_BAK_SUFFIX = ".tarvsd_bak";

// Our atlas: font_assets/tarvsd_playfair.dds in the launcher folder, else
// tarvsd_playfair.dds in the asset root. The shipped package has neither, which leaves the
// swap inert.
std::filesystem::path FONT_ASSET_DDS();

// Game file -> the launcher file that replaces it (only Native's font.dds).
std::map<std::filesystem::path, std::filesystem::path> get_font_targets(const std::filesystem::path& warband_dir);

// True when every existing target now holds our atlas (also when there is no target);
// false when the atlas is missing or a file operation failed. Repeating it changes nothing.
bool swap_to_tarvsd_font(const std::filesystem::path& warband_dir);

// Copies each existing backup over its target; the backup stays. Never throws.
void restore_vanilla_font(const std::filesystem::path& warband_dir);

// Start-up clean-up for the game at `warband_exe` (may be empty): puts back a glyph table
// that an earlier launcher version replaced, then restores the atlas.
void startup_font_recovery(const std::filesystem::path& warband_exe);

}  // namespace tarvsd
