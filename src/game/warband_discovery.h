#pragma once
// Finding the game: Steam's registry entries and library files, GOG's registry entries, a
// scan of well-known folders on every fixed disk and a fixed list of typical paths, ranked
// so that a copy with the modification's module comes first. Off Windows also every Steam
// for Linux under the home folder (native, Flatpak, Snap), libraries on removable media
// (the Steam Deck's SD card), and the native Linux port beside the Windows game.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace tarvsd {

extern const std::vector<std::string> WARBAND_DIR_NAMES;    // 9 game folder names
extern const std::vector<std::string> WARBAND_PARENTS;      // 14 parents, relative to a drive root
extern const std::vector<std::string> BROWSE_HINT_PARENTS;  // 7 library folders
extern const std::vector<std::string> WARBAND_CANDIDATES;   // 16 absolute paths

// What discovery reads from the system; tests give fake registry values and drive roots
// that are temporary folders.
struct DiscoverySources {
  const platform::Registry* registry = nullptr;
  std::function<std::vector<std::string>()> fixed_drives;
  std::vector<std::string> candidates = WARBAND_CANDIDATES;
  std::function<std::filesystem::path()> home_dir;
  // Off Windows: Steam for Linux under the home folder, the native port, Wine prefixes.
  bool linux_layouts = false;
  // Where removable media are mounted ("/run/media"): a Steam Deck's SD card library lies
  // at <media>/deck/<label> (<media>/mmcblk0p1 on older images).
  std::filesystem::path media_root;
};
DiscoverySources system_sources();

// The game's executables a game folder may hold, in the order they decide which copy it
// is: mb_warband.exe, and off Windows the native port's mb_warband_linux.
std::vector<std::string> game_executable_names(const DiscoverySources& src);

// A Steam installation and the libraries it lists (itself first, then its library folders
// files' entries). Off Windows the paths are resolved, so a root reached through a link
// (~/.steam/steam) is the same root. `flatpak`: Steam's Flatpak, started through flatpak.
struct SteamRoot {
  std::filesystem::path root;
  bool flatpak = false;
  std::vector<std::filesystem::path> libraries;
};
std::vector<SteamRoot> steam_root_libraries(const DiscoverySources& src);
// Libraries found on removable media (a folder with "steamapps" one or two levels below
// the media root), whether or not a library folders file lists them under that path.
std::vector<std::filesystem::path> media_libraries(const DiscoverySources& src);

// Normalised form (redundant separators and up-level references removed; backslashes on
// Windows) and the case-insensitive comparison key.
std::filesystem::path normalize_path(const std::filesystem::path& p);
std::string path_key(const std::filesystem::path& p);

// A path given by Windows in relative table form ("Program Files\\Steam") under a root.
std::filesystem::path join_windows_relative(const std::filesystem::path& root, const std::string& rel);

std::vector<std::filesystem::path> steam_roots(const DiscoverySources& src);
std::vector<std::filesystem::path> steam_libraries(const DiscoverySources& src);
std::vector<std::filesystem::path> steam_warband_exes(const DiscoverySources& src);
std::vector<std::filesystem::path> gog_warband_exes(const DiscoverySources& src);
std::vector<std::filesystem::path> fixed_drives(const DiscoverySources& src);
// Every copy found, best first, without duplicates. May throw on an unexpected failure.
std::vector<std::filesystem::path> all_warband_installs(const DiscoverySources& src);

// The saved warband_path while that file exists, else the best copy found; nothing when
// no copy is found.
std::optional<std::filesystem::path> detect_warband_path(const DiscoverySources& src = system_sources());

// Library-file values of a Steam root's libraryfolders.vdf that name library folders.
std::vector<std::string> parse_library_folders(const std::string& vdf_text);
// The game's folder name from an app manifest's "installdir" entry, if any.
std::optional<std::string> app_manifest_installdir(const std::string& acf_text);

}  // namespace tarvsd
