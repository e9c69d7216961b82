/*
 * Works out from the executable's path which kind of game copy it is, how it is started and where
 * its settings, log and module choice lie. describe_game_copy() tests the layouts from the most
 * specific to the least: native port, Steam library, Wine prefix, then the Windows places. For a
 * Steam copy place_in_steam() must run before the places are filled in, since these depend on the
 * launch kind and the prefix it sets. The two lookups at the end then pick a file from the
 * candidate lists, whose order is the order of preference.
 */
#include "game/game_copy.h"

#include <algorithm>

#include "core/file_io.h"
#include "core/text.h"
#include "game/game_layout.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

// <library>/steamapps/common/<folder>/<exe> with the game's app manifest in steamapps: the
// library. Steam launches only what it installed.
std::optional<fs::path> steam_library_of(const fs::path& exe) {
  // For /lib/steamapps/common/Game/mb_warband.exe the first parent is Game, the second common and
  // the third steamapps, so the result is /lib. An executable one folder deeper does not match.
  const fs::path common = exe.parent_path().parent_path();
  const fs::path steamapps = common.parent_path();
  if (common.filename() != "common" || steamapps.filename() != "steamapps") return std::nullopt;
  if (!is_file(steamapps / (std::string("appmanifest_") + WARBAND_STEAM_APPID + ".acf"))) return std::nullopt;
  return steamapps.parent_path();
}

// The prefix of an executable inside one: the folder that holds drive_c.
std::optional<fs::path> prefix_above(const fs::path& exe) {
  // Climbs until only the root or nothing is left; the condition matters because the parent of a
  // root is the root itself, which would loop for ever. /p/drive_c/Games/mb_warband.exe gives /p,
  // and with nested drive_c folders the innermost wins.
  for (fs::path dir = exe.parent_path(); dir.has_relative_path(); dir = dir.parent_path())
    if (dir.filename() == WINE_DRIVE_C) return dir.parent_path();
  return std::nullopt;
}

fs::path compat_prefix(const fs::path& library) {
  return library / "steamapps" / "compatdata" / WARBAND_STEAM_APPID / "pfx";
}

// Which Steam starts the copy, and its Proton prefix: the game's own library first, then
// the other libraries of the Steam that lists it (Steam may keep the prefix on another
// drive), then libraries on removable media.
void place_in_steam(GameCopy& copy, const fs::path& library, const DiscoverySources& src) {
  // copy.kind must be set before the call, as only a Proton copy gets a prefix here.
  copy.steam_library = library;
  // Libraries are compared in resolved form, so that two spellings of one folder can match.
  const fs::path real = resolved_path(library);
  const std::vector<SteamRoot> roots = steam_root_libraries(src);
  const auto owner = std::find_if(roots.begin(), roots.end(), [&](const SteamRoot& r) {
    return std::any_of(r.libraries.begin(), r.libraries.end(),
                       [&](const fs::path& l) { return resolved_path(l) == real; });
  });
  // When no Steam lists the library, the first one found decides; with none at all, plain Steam is
  // assumed.
  const bool flatpak = owner != roots.end() ? owner->flatpak : !roots.empty() && roots.front().flatpak;
  copy.launch = flatpak ? GameLaunch::FlatpakSteam : GameLaunch::Steam;
  if (copy.kind != GameKind::Proton) return;

  std::vector<fs::path> libraries{library};
  // Only the owner's libraries are added when the owner is known, otherwise those of every Steam
  // found.
  for (const SteamRoot& root : roots)
    if (owner == roots.end() || root.root == owner->root)
      libraries.insert(libraries.end(), root.libraries.begin(), root.libraries.end());
  const auto media = media_libraries(src);
  libraries.insert(libraries.end(), media.begin(), media.end());
  const auto found =
      std::find_if(libraries.begin(), libraries.end(), [](const fs::path& l) { return is_dir(compat_prefix(l)); });
  // When no candidate exists yet, the path in the game's own library is taken, so a Proton copy
  // always leaves here with a prefix, which prefix_places() dereferences.
  copy.prefix = compat_prefix(found != libraries.end() ? *found : library);
}

void windows_places(GameCopy& copy, const fs::path& home) {
  copy.kind = GameKind::Windows;
  for (const fs::path& docs : {home / "Documents", home / "OneDrive" / "Documents"})
    copy.rgl_config_files.push_back(docs / WARBAND_DOCS_DIR / RGL_CONFIG);
  copy.appdata_dir = u8path(platform::env_var("APPDATA").value_or(""));
  // Without a game folder the list stays empty, and rgl_log_file() then returns an empty path
  // instead of a bare file name.
  if (!copy.game_dir.empty()) copy.rgl_log_files = {copy.game_dir / RGL_LOG};
  copy.module_store = ModuleStore::Registry;
}

// Needs copy.prefix and the final copy.launch: the latter chooses the user name assumed when the
// prefix has no recognisable user folder, as before the game's first run.
void prefix_places(GameCopy& copy) {
  const fs::path users = *copy.prefix / WINE_DRIVE_C / "users";
  const std::string fallback =
      copy.started_through_steam() ? PROTON_USER : platform::env_var("USER").value_or(PROTON_USER);
  const fs::path user = wine_user_dir(*copy.prefix).value_or(users / u8path(fallback));
  copy.rgl_config_files = {user / "Documents" / WARBAND_DOCS_DIR / RGL_CONFIG};
  copy.appdata_dir = user / "AppData" / "Roaming";
  copy.rgl_log_files = {copy.game_dir / RGL_LOG};
  copy.module_store = ModuleStore::WineUserReg;
  copy.module_file = *copy.prefix / WINE_USER_REG;
}

void native_places(GameCopy& copy, const fs::path& home) {
  const fs::path user = home / NATIVE_USER_DIR;
  copy.rgl_config_files = {user / RGL_CONFIG};
  copy.appdata_dir = std::nullopt;
  // Where the port writes its log is not documented: its user folder, else beside it as on Windows.
  copy.rgl_log_files = {user / RGL_LOG, copy.game_dir / RGL_LOG};
  copy.module_store = ModuleStore::TextFile;
  copy.module_file = user / WARBAND_MODULE_VALUE;
}

}  // namespace

std::optional<fs::path> wine_user_dir(const fs::path& prefix) {
  const fs::path users = prefix / WINE_DRIVE_C / "users";
  if (is_dir(users / PROTON_USER)) return users / PROTON_USER;
  if (auto user = platform::env_var("USER"); user && !user->empty() && is_dir(users / u8path(*user)))
    return users / u8path(*user);
  std::vector<fs::path> others;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable users folder from throwing; the loop just
  // ends.
  for (fs::directory_iterator it(users, ec), end; !ec && it != end; it.increment(ec))
    if (is_dir(it->path()) && ascii_lower(u8str(it->path().filename())) != "public") others.push_back(it->path());
  // Only a single candidate is unambiguous. Public and player give player; with a further folder
  // beside them the result is nothing, and prefix_places() falls back to an assumed name.
  if (others.size() == 1) return others.front();
  return std::nullopt;
}

GameCopy describe_game_copy(const fs::path& exe, const DiscoverySources& src) {
  GameCopy copy;
  copy.exe = exe;
  copy.game_dir = exe.empty() ? fs::path() : game_dir(exe);
  copy.fonts_dir = copy.game_dir;
  const fs::path home = src.home_dir ? src.home_dir() : fs::path();
  const std::string name = u8str(exe.filename());
  // Tested by file name ahead of the Steam check, since the native port can lie in a Steam library
  // too and would otherwise be taken for a Proton copy. Outside Steam it keeps the default direct
  // launch.
  if (src.linux_layouts && (name == WARBAND_LINUX_EXE || name == WARBAND_LINUX_SCRIPT)) {
    copy.kind = GameKind::Native;
    if (auto library = steam_library_of(exe)) place_in_steam(copy, *library, src);
    native_places(copy, home);
    return copy;
  }
  if (src.linux_layouts && !exe.empty()) {
    // Comes before the search for drive_c: a copy in a Steam library is started by Steam even if a
    // Wine prefix encloses it.
    if (auto library = steam_library_of(exe)) {
      copy.kind = GameKind::Proton;
      place_in_steam(copy, *library, src);
      prefix_places(copy);
      return copy;
    }
    if (auto prefix = prefix_above(exe)) {
      copy.kind = GameKind::Proton;
      copy.launch = GameLaunch::Wine;
      copy.prefix = *prefix;
      prefix_places(copy);
      return copy;
    }
  }
  // Reached with an empty path, with Linux layouts switched off, or when no layout matched.
  windows_places(copy, home);
  return copy;
}

fs::path rgl_log_file(const GameCopy& copy) {
  for (const fs::path& p : copy.rgl_log_files)
    if (is_file(p)) return p;
  return copy.rgl_log_files.empty() ? fs::path() : copy.rgl_log_files.front();
}

std::optional<fs::path> rgl_config_file(const GameCopy& copy) {
  for (const fs::path& p : copy.rgl_config_files) {
    std::error_code ec;
    // The error_code form makes a candidate that cannot be examined count as absent, so the next
    // one is tried.
    if (fs::exists(p, ec)) return p;
  }
  return std::nullopt;
}

}  // namespace tarvsd
