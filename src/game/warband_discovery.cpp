/*
 * Searches a system for Warband installs and picks the one to use. Steam's roots lead to its
 * libraries, and a library's app manifest leads to the game folder; GOG registry entries, usual
 * folders on the fixed drives and a list of known paths add to that. all_warband_installs merges
 * these finds, removes repeats and ranks them, and detect_warband_path takes the first unless the
 * settings already name an existing file. What the search knows of the system comes through
 * DiscoverySources, so a caller can replace the registry, drives, home and media folders.
 */
#include "game/warband_discovery.h"

#include <re2/re2.h>

#include <algorithm>

#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/settings.h"
#include "core/text.h"
#include "game/game_layout.h"
#include "game/module_selection.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/os_info.h"
#include "platform/utf8_path.h"

namespace tarvsd {

using platform::Hive;
namespace fs = std::filesystem;

// Folder names in the order they are tried. Inside a Steam library the first one that holds an
// executable ends the search, so order matters there.
const std::vector<std::string> WARBAND_DIR_NAMES = {
    "MountBlade Warband",    "Mount&Blade Warband",         "Mount and Blade Warband",
    "Mount & Blade Warband", "Mount and Blade - Warband",   "Mount & Blade - Warband",
    "Mount&Blade - Warband", "Mount and Blade Warband GOG", "Warband",
};

// Relative to a drive root and written with backslashes, which join_windows_relative cuts on each
// system. The empty last entry stands for the drive root itself.
const std::vector<std::string> WARBAND_PARENTS = {
    "SteamLibrary\\steamapps\\common",
    "Steam\\steamapps\\common",
    "Program Files (x86)\\Steam\\steamapps\\common",
    "Program Files\\Steam\\steamapps\\common",
    "Games\\Steam\\steamapps\\common",
    "Games\\SteamLibrary\\steamapps\\common",
    "Games\\steamapps\\common",
    "GOG Games",
    "Program Files (x86)\\GOG Galaxy\\Games",
    "GOG Galaxy\\Games",
    "Games",
    "Program Files (x86)",
    "Program Files",
    "",
};

// Order is preference: browse_hint_dir returns the first of these that exists on a drive before it
// looks at the next drive.
const std::vector<std::string> BROWSE_HINT_PARENTS = {
    "GOG Games",
    "Program Files (x86)\\GOG Galaxy\\Games",
    "GOG Galaxy\\Games",
    "SteamLibrary\\steamapps\\common",
    "Program Files (x86)\\Steam\\steamapps\\common",
    "Steam\\steamapps\\common",
    "Games",
};

const std::vector<std::string> WARBAND_CANDIDATES = {
    "C:\\SteamLibrary\\steamapps\\common\\MountBlade Warband\\mb_warband.exe",
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\MountBlade Warband\\mb_warband.exe",
    "C:\\Program Files\\Steam\\steamapps\\common\\MountBlade Warband\\mb_warband.exe",
    "D:\\SteamLibrary\\steamapps\\common\\MountBlade Warband\\mb_warband.exe",
    "E:\\SteamLibrary\\steamapps\\common\\MountBlade Warband\\mb_warband.exe",
    "D:\\Steam\\steamapps\\common\\MountBlade Warband\\mb_warband.exe",
    "E:\\Steam\\steamapps\\common\\MountBlade Warband\\mb_warband.exe",
    "C:\\GOG Games\\Mount and Blade Warband\\mb_warband.exe",
    "C:\\Program Files (x86)\\GOG Galaxy\\Games\\Mount and Blade Warband\\mb_warband.exe",
    "C:\\Program Files (x86)\\Mount&Blade Warband\\mb_warband.exe",
    "C:\\Program Files\\Mount&Blade Warband\\mb_warband.exe",
    "C:\\Program Files (x86)\\MountBlade Warband\\mb_warband.exe",
    "C:\\Program Files\\MountBlade Warband\\mb_warband.exe",
    "D:\\GOG Games\\Mount and Blade Warband\\mb_warband.exe",
    "D:\\Games\\Mount and Blade Warband\\mb_warband.exe",
    "D:\\Mount&Blade Warband\\mb_warband.exe",
};

namespace {

struct RegSource {
  Hive hive;
  const char* key;
  const char* value;
};
// Read in this order by steam_roots, so the user's own entry comes ahead of the machine-wide ones.
const RegSource STEAM_ROOT_SOURCES[] = {
    {Hive::CurrentUser, "Software\\Valve\\Steam", "SteamPath"},
    {Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath"},
    {Hive::LocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath"},
};
// Parents of the per-game keys: gog_warband_exes goes through the subkeys of each and reads the
// folder from there.
const std::pair<Hive, const char*> GOG_KEYS[] = {
    {Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\GOG.com\\Games"},
    {Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games"},
    {Hive::CurrentUser, "Software\\GOG.com\\Games"},
};

// Steam for Linux under the home folder; the second value marks Steam's Flatpak.
const std::pair<const char*, bool> LINUX_STEAM_ROOTS[] = {
    {".local/share/Steam", false},
    {".steam/steam", false},
    {".steam/root", false},
    {".steam/debian-installation", false},
    {".var/app/com.valvesoftware.Steam/.local/share/Steam", true},
    {".var/app/com.valvesoftware.Steam/data/Steam", true},
    {"snap/steam/common/.local/share/Steam", false},
};

// The path with its links resolved: ~/.steam/steam and ~/.local/share/Steam are one root.
fs::path resolved(const fs::path& p) {
  // canonical fails for a path that does not exist; such a path is kept in its normalized spelling
  // instead of being lost.
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? normalize_path(p) : c;
}

std::vector<std::pair<fs::path, bool>> linux_steam_roots(const DiscoverySources& src) {
  std::vector<std::pair<fs::path, bool>> roots;
  if (!src.linux_layouts || !src.home_dir) return roots;
  const fs::path home = src.home_dir();
  for (const auto& [rel, flatpak] : LINUX_STEAM_ROOTS) {
    const fs::path root = home / rel;
    if (!is_dir(root)) continue;
    const fs::path real = resolved(root);
    // Several entries may lead to one folder through links. The first in table order stays,
    // together with its Flatpak mark.
    if (std::none_of(roots.begin(), roots.end(), [&](const auto& r) { return r.first == real; }))
      roots.emplace_back(real, flatpak);
  }
  return roots;
}

// Sorted entries of a folder that are folders; nothing when it cannot be listed.
std::vector<fs::path> subfolders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (is_dir(it->path())) out.push_back(it->path());
  // Directory order is unspecified; sorting makes the order of the libraries found repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// Steam's library files and app manifests hold a few KiB.
constexpr std::size_t STEAM_TEXT_LIMIT = 1 << 20;

// Steam's text files, decoded as UTF-8; bytes that do not decode become U+FFFD.
std::optional<std::string> read_text(const fs::path& p) {
  const auto read = read_bounded_whole(p, STEAM_TEXT_LIMIT);
  if (!read) return std::nullopt;
  const std::string& raw = *read;
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len > 0 && i + len <= raw.size();
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(raw[i + k]) >> 6) == 2;
    if (valid) {
      out.append(raw, i, len);
      i += len;
    } else {
      // One bad byte is replaced and decoding resumes at the next. For E9 6C, E9 announces three
      // bytes but 6C is no continuation byte, so the result is U+FFFD followed by the letter l.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The first spelling of a path wins and order is kept, so callers put the source they prefer
// first.
std::vector<fs::path> dedupe(const std::vector<fs::path>& in) {
  std::vector<fs::path> out;
  std::vector<std::string> seen;
  for (const auto& p : in) {
    auto n = normalize_path(p);
    auto key = path_key(n);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    out.push_back(n);
  }
  return out;
}

bool has_module(const fs::path& exe) { return warband_module_installed(exe, DROVANE_MODULE); }

}  // namespace

// The drive and home lookups are stored as functions and run at each use, not here. The registry
// pointer refers to the shared system registry and is not owned.
DiscoverySources system_sources() {
  DiscoverySources s;
  s.registry = &platform::system_registry();
  s.fixed_drives = [] { return platform::fixed_drives(); };
  s.home_dir = [] { return platform::home_dir(); };
  s.linux_layouts = !platform::host_is_windows();
  s.media_root = "/run/media";
  return s;
}

// Order is preference within one folder: mb_warband.exe is taken before the native port's binary.
// The port's script is not looked for here, unlike in the folder picker.
std::vector<std::string> game_executable_names(const DiscoverySources& src) {
  if (!src.linux_layouts) return {WARBAND_EXE};
  return {WARBAND_EXE, WARBAND_LINUX_EXE};
}

// Works on the text of the path alone: dots and doubled separators are folded, but links are not
// followed and the path need not exist.
fs::path normalize_path(const fs::path& p) {
  if (p.empty()) return p;
  fs::path n = p.lexically_normal();
#ifdef _WIN32
  n.make_preferred();
#endif
  // No trailing separator, except on a root ("C:\", "/").
  std::string s = u8str(n);
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\') && n.has_relative_path() &&
         !(s.size() == 3 && s[1] == ':'))
    s.pop_back();
  return u8path(s);
}

// For comparison, not for opening files: the lower-cased spelling may not exist on a
// case-sensitive disk.
std::string path_key(const fs::path& p) { return ascii_lower(u8str(normalize_path(p))); }

fs::path join_windows_relative(const fs::path& root, const std::string& rel) {
  fs::path out = root;
  std::string part;
  // The added backslash flushes the last part. Empty parts are skipped, so an empty rel gives root
  // unchanged, and Games\Steam gives root, then Games, then Steam, where a direct append off
  // Windows would make one odd name.
  for (char c : rel + "\\") {
    if (c == '\\') {
      if (!part.empty()) out /= u8path(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return out;
}

// Registry roots come first, then the Linux ones. Repeats are possible here; steam_libraries
// removes them later.
std::vector<fs::path> steam_roots(const DiscoverySources& src) {
  std::vector<fs::path> roots;
  if (src.registry) {
    for (const auto& s : STEAM_ROOT_SOURCES) {
      auto v = src.registry->read_string(s.hive, s.key, s.value);
      if (v && !v->empty()) roots.push_back(normalize_path(u8path(*v)));
    }
  }
  for (const auto& [root, flatpak] : linux_steam_roots(src)) roots.push_back(root);
  return roots;
}

std::vector<std::string> parse_library_folders(const std::string& text) {
  // Library paths stand under a "path" key or directly under a number. The number form also
  // matches unrelated pairs such as "440" "1024", which the path test below drops.
  static const RE2 entry(R"re("(?:path|\d+)"\s+"([^"]+)")re");
  static const RE2 drive(R"re(^[A-Za-z]:[\\/])re");
  std::vector<std::string> out;
  re2::StringPiece input(text);
  std::string value;
  while (RE2::FindAndConsume(&input, entry, &value)) {
    std::string v;
    for (size_t i = 0; i < value.size(); ++i) {
      v += value[i];
      // The file doubles its backslashes: one is copied and its twin skipped, so D:\\SteamLibrary
      // becomes D:\SteamLibrary.
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    }
    bool keep = RE2::PartialMatch(v, drive);
#ifndef _WIN32
    keep = keep || (!v.empty() && v.front() == '/');  // a library of a Steam for this system
#endif
    if (keep) out.push_back(v);
  }
  return out;
}

namespace {

// A root's libraries: the root, then the entries of its two library folders files.
std::vector<fs::path> root_libraries(const fs::path& root, bool resolve) {
  // The root is a library itself and stays listed even if neither file can be read.
  std::vector<fs::path> libs{root};
  for (const char* sub : {"steamapps", "config"}) {
    auto text = read_text(root / sub / "libraryfolders.vdf");
    if (!text) continue;
    for (const auto& v : parse_library_folders(*text)) {
      const fs::path lib = normalize_path(u8path(v));
      libs.push_back(resolve ? resolved(lib) : lib);
    }
  }
  return libs;
}

}  // namespace

std::vector<SteamRoot> steam_root_libraries(const DiscoverySources& src) {
  std::vector<SteamRoot> out;
  const auto linux_roots = linux_steam_roots(src);
  for (const auto& root : steam_roots(src)) {
    // steam_roots adds the Linux roots already resolved, so comparing paths recognizes them. A
    // match supplies the Flatpak mark and has the library links resolved; other roots get false
    // for both.
    const auto it =
        std::find_if(linux_roots.begin(), linux_roots.end(), [&](const auto& r) { return r.first == root; });
    const bool on_linux = it != linux_roots.end();
    out.push_back({root, on_linux && it->second, root_libraries(root, on_linux)});
  }
  return out;
}

std::vector<fs::path> media_libraries(const DiscoverySources& src) {
  std::vector<fs::path> out;
  if (!src.linux_layouts || src.media_root.empty()) return out;
  // True means the folder is a library, even one already listed, so the caller does not look
  // inside it.
  auto take = [&](const fs::path& dir) {
    if (!is_dir(dir / "steamapps")) return false;
    const fs::path lib = resolved(dir);
    if (std::find(out.begin(), out.end(), lib) == out.end()) out.push_back(lib);
    return true;
  };
  // Cards are mounted one or two levels down: for /run/media/user/card, user has no steamapps
  // folder, so its subfolders are tried and card is taken.
  for (const fs::path& mount : subfolders(src.media_root)) {
    if (take(mount)) continue;
    for (const fs::path& inner : subfolders(mount)) take(inner);
  }
  return out;
}

std::vector<fs::path> steam_libraries(const DiscoverySources& src) {
  std::vector<fs::path> libs;
  for (const SteamRoot& root : steam_root_libraries(src))
    libs.insert(libs.end(), root.libraries.begin(), root.libraries.end());
  const auto media = media_libraries(src);
  libs.insert(libs.end(), media.begin(), media.end());
  std::vector<fs::path> out;
  std::vector<std::string> seen;
  for (const auto& l : libs) {
    // A root often appears in its own library file as well. Ignoring ASCII case joins such
    // repeats, and the first spelling is kept.
    auto key = ascii_lower(u8str(l));
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    out.push_back(l);
  }
  return out;
}

std::optional<std::string> app_manifest_installdir(const std::string& acf_text) {
  static const RE2 installdir(R"re("installdir"\s+"([^"]+)")re");
  std::string dir;
  // The first installdir in the text counts; an empty one does not match and gives nothing.
  if (RE2::PartialMatch(acf_text, installdir, &dir)) return dir;
  return std::nullopt;
}

std::vector<fs::path> steam_warband_exes(const DiscoverySources& src) {
  std::vector<fs::path> out;
  for (const auto& lib : steam_libraries(src)) {
    auto manifest = read_text(lib / "steamapps" / (std::string("appmanifest_") + WARBAND_STEAM_APPID + ".acf"));
    // Without a readable manifest Steam does not list the game in this library, so leftover game
    // folders are not tried here.
    if (!manifest) continue;
    std::vector<std::string> names;
    // The folder Steam recorded goes ahead of the usual names, which help when it is absent or
    // holds no executable.
    if (auto dir = app_manifest_installdir(*manifest)) names.push_back(*dir);
    names.insert(names.end(), WARBAND_DIR_NAMES.begin(), WARBAND_DIR_NAMES.end());
    const auto exe_names = game_executable_names(src);
    for (const auto& name : names) {
      const auto it = std::find_if(exe_names.begin(), exe_names.end(), [&](const std::string& exe) {
        return is_file(lib / "steamapps" / "common" / u8path(name) / exe);
      });
      if (it != exe_names.end()) {
        out.push_back(lib / "steamapps" / "common" / u8path(name) / *it);
        // At most one executable per library, so the remaining names are not tried.
        break;
      }
    }
  }
  return out;
}

std::vector<fs::path> gog_warband_exes(const DiscoverySources& src) {
  std::vector<fs::path> out;
  if (!src.registry) return out;
  for (const auto& [hive, key] : GOG_KEYS) {
    for (const auto& sub : src.registry->subkeys(hive, key)) {
      const std::string subkey = std::string(key) + "\\" + sub;
      for (const char* name : {"path", "exe", "workingDir"}) {
        auto v = src.registry->read_string(hive, subkey, name);
        if (!v || v->empty()) continue;
        fs::path folder = u8path(*v);
        // The length test keeps the subtraction from wrapping on short values. D:\GOG
        // Games\Warband\launcher.exe is cut to D:\GOG Games\Warband, as the value may name another
        // program in the game folder.
        if (v->size() >= 4 && ascii_lower(v->substr(v->size() - 4)) == ".exe") {
          // The value may use either separator; its folder is everything before the last one.
          auto cut = v->find_last_of("\\/");
          folder = cut == std::string::npos ? fs::path() : u8path(v->substr(0, cut));
        }
        fs::path exe = folder / WARBAND_EXE;
        // The keys cover other GOG games too; they drop out here because their folders hold no
        // mb_warband.exe. Several values of one game usually give the same path, which is added
        // once.
        if (is_file(exe) && std::find(out.begin(), out.end(), exe) == out.end()) out.push_back(exe);
      }
    }
  }
  return out;
}

std::vector<fs::path> fixed_drives(const DiscoverySources& src) {
  std::vector<fs::path> out;
  if (!src.fixed_drives) return out;
  for (const auto& d : src.fixed_drives()) out.push_back(u8path(d));
  return out;
}

std::vector<fs::path> all_warband_installs(const DiscoverySources& src) {
  std::vector<fs::path> found;
  // Left outside the try below: a failure here ends the whole search, and detect_warband_path then
  // falls back to the candidates. A failure in the GOG part costs only the GOG finds.
  const auto steam = steam_warband_exes(src);
  found.insert(found.end(), steam.begin(), steam.end());
  try {
    const auto gog = gog_warband_exes(src);
    found.insert(found.end(), gog.begin(), gog.end());
  } catch (...) {
  }
  // With 14 parents and 9 names this makes 126 file checks per drive.
  for (const auto& drive : fixed_drives(src))
    for (const auto& parent : WARBAND_PARENTS)
      for (const auto& name : WARBAND_DIR_NAMES) {
        auto exe = join_windows_relative(drive, parent) / u8path(name) / WARBAND_EXE;
        if (is_file(exe)) found.push_back(exe);
      }
  for (const auto& c : src.candidates)
    if (is_file(u8path(c))) found.push_back(u8path(c));

  auto unique = dedupe(found);
  std::vector<std::string> steam_keys;
  // The drive sweep can find a Steam copy again under another spelling, so Steam copies are
  // recognized by key rather than by which search found them.
  for (const auto& s : steam) steam_keys.push_back(path_key(s));
  struct Ranked {
    int module_rank, steam_rank;
    fs::path path;
  };
  std::vector<Ranked> ranked;
  for (const auto& p : unique) {
    bool is_steam = std::find(steam_keys.begin(), steam_keys.end(), path_key(p)) != steam_keys.end();
    // Lower ranks come first and the module outweighs Steam: a copy outside Steam with the module
    // is (0, 1) and precedes a Steam copy without it, (1, 0).
    ranked.push_back({has_module(p) ? 0 : 1, is_steam ? 0 : 1, p});
  }
  // Must stay stable: copies of equal rank keep the order in which they were found.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return std::tie(a.module_rank, a.steam_rank) < std::tie(b.module_rank, b.steam_rank);
  });
  std::vector<fs::path> out;
  for (auto& r : ranked) out.push_back(std::move(r.path));
  return out;
}

std::optional<fs::path> detect_warband_path(const DiscoverySources& src) {
  Json settings = load_config();
  if (settings.contains("warband_path") && settings["warband_path"].is_string()) {
    fs::path saved = u8path(settings["warband_path"].get<std::string>());
    // A saved path that still exists wins without a search, whatever its rank would be. If the
    // file has gone, detection runs as if nothing were saved.
    if (!saved.empty() && is_file(saved)) return saved;
  }
  std::vector<fs::path> installs;
  try {
    installs = all_warband_installs(src);
  } catch (const std::exception& e) {
    log_line("warband detection failed: " + repr(e));
    // installs is still empty here because the assignment did not happen. These finds keep the
    // candidates' order and are not ranked.
    for (const auto& c : src.candidates)
      if (is_file(u8path(c))) installs.push_back(u8path(c));
  }
  if (installs.empty()) return std::nullopt;
  std::string joined;
  for (const auto& p : installs) joined += (joined.empty() ? "" : " | ") + u8str(p);
  log_line("warband installs found: " + joined);
  return installs.front();
}

}  // namespace tarvsd
