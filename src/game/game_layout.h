#pragma once
// The game as the launcher sees it: names and locations of the game's files, in one place.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/text.h"

#include "platform/utf8_path.h"

namespace tarvsd {

inline constexpr const char* WARBAND_EXE = "mb_warband.exe";
// The native Linux port: the program, and the script that sets up its libraries and runs it.
inline constexpr const char* WARBAND_LINUX_EXE = "mb_warband_linux";
inline constexpr const char* WARBAND_LINUX_SCRIPT = "mb_warband.sh";
inline constexpr const char* WSE2_EXE = "mb_warband_wse2.exe";
inline constexpr const char* WSE2_DIR = "WSE2";
inline constexpr const char* STEAM_API_DLL = "steam_api.dll";
inline constexpr const char* WARBAND_WINDOW_TITLE = "Mount&Blade Warband";
inline constexpr const char* WARBAND_STEAM_APPID = "48700";

inline constexpr const char* NATIVE_MODULE = "Native";
inline constexpr const char* DROVANE_MODULE = "Tarvesh Drovane";
inline constexpr const char* MODULES_DIR = "Modules";
inline constexpr const char* MODULE_INI = "module.ini";
inline constexpr const char* TROOPS_TXT = "troops.txt";
inline constexpr const char* SCRIPTS_TXT = "scripts.txt";
inline constexpr const char* TEXTURES_DIR = "Textures";
inline constexpr const char* DATA_DIR = "Data";
inline constexpr const char* FONT_DDS = "font.dds";
inline constexpr const char* FONT_DATA_XML = "font_data.xml";
inline constexpr const char* MENU_BG_DDS = "main_menu_nord.dds";
inline constexpr const char* RGL_LOG = "rgl_log.txt";
inline constexpr const char* RGL_CONFIG = "rgl_config.txt";
inline constexpr const char* PROFILES_DAT = "profiles.dat";
inline constexpr const char* WARBAND_DOCS_DIR = "Mount&Blade Warband";               // under Documents and APPDATA
inline constexpr const char* WARBAND_WSE2_APPDATA_DIR = "Mount&Blade Warband WSE2";  // under APPDATA

// Registry value that the game's start window preselects its module from.
inline constexpr const char* WARBAND_MODULE_KEY = "Software\\MountAndBladeWarbandKeys";
inline constexpr const char* WARBAND_MODULE_VALUE = "last_module_warband";

// The native port's user folder under the home folder: rgl_config.txt, and the module of
// the next start in a text file named like the registry value.
inline constexpr const char* NATIVE_USER_DIR = ".mbwarband";
// A Wine prefix: the Windows drive, its users, and the user registry file beside drive_c.
inline constexpr const char* WINE_DRIVE_C = "drive_c";
inline constexpr const char* WINE_USER_REG = "user.reg";
inline constexpr const char* PROTON_USER = "steamuser";

// Files the launcher keeps in the game folder.
inline constexpr const char* MODULE_VERSION_MARKER = "tarvsd_module_version.json";
inline constexpr const char* SHADERS_MANIFEST = "tarvsd_shaders_manifest.json";
// The game's own files that the shader pack replaced, kept for its uninstall.
inline constexpr const char* SHADERS_BACKUP_DIR = "tarvsd_shaders_backup";
inline constexpr const char* PATCH_BACKUP_DIRNAME = "TarvsDrovane_Backup";
inline constexpr const char* PATCH_STATE_FILENAME = "state.json";  // the patch record, in the backup folder

// The folders directly in the game folder that belong to the game (and the launcher's
// backups): no add-on owns them, whatever its file list says.
inline constexpr const char* GAME_OWN_DIRS[] = {
    MODULES_DIR, DATA_DIR,    TEXTURES_DIR, "CommonRes",          "Music",
    "Sounds",    "Languages", WSE2_DIR,     PATCH_BACKUP_DIRNAME, SHADERS_BACKUP_DIR};

// Windows matches names without regard to case and ignores trailing dots and blanks.
inline bool is_game_own_dir(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  const std::string lower = ascii_lower(std::string(name));
  for (const char* dir : GAME_OWN_DIRS)
    if (lower == ascii_lower(dir)) return true;
  return false;
}

// The same for a folder on disk, `dir` in the game folder `game`: also when it reaches one of
// those folders under another of its names (the 8.3 short name "COMMON~1", which Windows
// accepts wherever the long one goes), told by the file system's identity of the two.
bool is_game_own_folder(const std::filesystem::path& game, const std::filesystem::path& dir);

inline std::filesystem::path game_dir(const std::filesystem::path& warband_exe) { return warband_exe.parent_path(); }
inline std::filesystem::path module_dir(const std::filesystem::path& warband_exe, const std::string& module) {
  return game_dir(warband_exe) / MODULES_DIR / u8path(module);
}
inline std::filesystem::path native_dir(const std::filesystem::path& warband_exe) {
  return module_dir(warband_exe, NATIVE_MODULE);
}

}  // namespace tarvsd
