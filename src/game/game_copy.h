#pragma once
// Which copy of the game the launcher works on, and where that copy keeps what the launcher
// reads and writes: the engine settings (rgl_config.txt), the multiplayer profiles
// (profiles.dat), the game's log (rgl_log.txt), the module of the next start and the font
// atlas. Every pass that touches those files asks here, so the Windows game, the Windows
// game under Wine (Steam's Proton, or a prefix of Lutris, Heroic or Bottles) and the native
// Linux port are each served from one description.
#include <filesystem>
#include <optional>
#include <vector>

#include "game/warband_discovery.h"

namespace tarvsd {

enum class GameKind {
  // The Windows game with Windows' places: APPDATA, Documents and the registry. Off Windows
  // the same for a copy outside any Steam library or Wine prefix (the stand-in layout).
  Windows,
  // The Windows game in a Wine prefix: its user folder holds Documents and AppData, its
  // user.reg the module of the next start.
  Proton,
  // The native Linux port: ~/.mbwarband holds rgl_config.txt and last_module_warband.
  Native,
};

// How Play starts the copy.
enum class GameLaunch {
  Direct,        // the executable (the native port through mb_warband.sh beside it)
  Wine,          // `wine <exe>` with WINEPREFIX set to the prefix
  Steam,         // `steam -applaunch 48700`
  FlatpakSteam,  // `flatpak run com.valvesoftware.Steam -applaunch 48700`
};

// Where the module of the next start is kept.
enum class ModuleStore {
  Registry,     // HKCU\Software\MountAndBladeWarbandKeys last_module_warband
  WineUserReg,  // the same value in the prefix's user.reg
  TextFile,     // ~/.mbwarband/last_module_warband
};

struct GameCopy {
  GameKind kind = GameKind::Windows;
  GameLaunch launch = GameLaunch::Direct;
  std::filesystem::path exe;       // as warband_path names it
  std::filesystem::path game_dir;  // its folder: modules, the game's own files
  // The Wine prefix (the folder that holds drive_c); for Steam's Proton where it will be
  // when the game has not run under Proton yet.
  std::optional<std::filesystem::path> prefix;
  // The Steam library that holds the game, for a Steam copy.
  std::optional<std::filesystem::path> steam_library;
  // rgl_config.txt: the first of these that exists.
  std::vector<std::filesystem::path> rgl_config_files;
  // The folder whose "Mount&Blade Warband" (and WSE2's) subfolder holds profiles.dat, as
  // APPDATA names it on Windows (an empty path: APPDATA is unset). Nothing where the
  // copy's profiles.dat is not known (the native port).
  std::optional<std::filesystem::path> appdata_dir;
  // rgl_log.txt: the first of these that exists.
  std::vector<std::filesystem::path> rgl_log_files;
  ModuleStore module_store = ModuleStore::Registry;
  std::filesystem::path module_file;  // user.reg or last_module_warband
  std::filesystem::path fonts_dir;    // the game folder whose Native font atlas is swapped

  bool started_through_steam() const { return launch == GameLaunch::Steam || launch == GameLaunch::FlatpakSteam; }
};

// The copy whose executable is `exe` (mb_warband.exe, mb_warband_linux or mb_warband.sh).
// An empty path gives the Windows places of a game not yet known.
GameCopy describe_game_copy(const std::filesystem::path& exe, const DiscoverySources& src = system_sources());

// rgl_log.txt of the copy: the first candidate that exists, else the first candidate.
std::filesystem::path rgl_log_file(const GameCopy& copy);
// rgl_config.txt of the copy, when one exists.
std::optional<std::filesystem::path> rgl_config_file(const GameCopy& copy);

// The Windows user folder of a prefix: steamuser (Proton), else the Linux user's name
// (Wine's default), else the only other user there. Nothing when drive_c has no users.
std::optional<std::filesystem::path> wine_user_dir(const std::filesystem::path& prefix);

}  // namespace tarvsd
