/*
 * Turns a folder or file picked by the player into the game executable and chooses where the
 * picker opens. prompt_for_warband_path ties the two together: it opens the picker at
 * browse_start_dir, passes the pick to resolve_warband_exe, and on success saves the result to the
 * settings before returning it. The start folder comes from a chain of weaker and weaker guesses,
 * in which a failed search hands over to the next one.
 */
#include "game/warband_browse.h"

#include <algorithm>

#include "core/log.h"
#include "core/repr.h"
#include "core/settings.h"
#include "core/text.h"
#include "game/game_layout.h"
#include "platform/os_info.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// What a game folder may hold that names the game, in the order a folder's files are tried:
// off Windows also the native port and its script (Play runs the script: it sets up the
// port's libraries).
std::vector<std::string> pickable_names() {
  if (platform::host_is_windows()) return {WARBAND_EXE};
  return {WARBAND_EXE, WARBAND_LINUX_EXE, WARBAND_LINUX_SCRIPT};
}

std::optional<fs::path> game_in(const fs::path& folder) {
  for (const auto& name : pickable_names())
    if (is_file(folder / name)) return folder / name;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> resolve_warband_exe(const fs::path& picked) {
  if (picked.empty()) return std::nullopt;
  const fs::path pick = normalize_path(picked);
  const auto names = pickable_names();
  // mb_warband.exe in any letter case; the native files as they are spelt.
  if (is_file(pick) && std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        const std::string file = u8str(pick.filename());
        return n == WARBAND_EXE ? ascii_lower(file) == n : file == n;
      }))
    return pick;
  fs::path start = is_dir(pick) ? pick : pick.parent_path();
  fs::path folder = start;
  // Six rounds cover the start folder and five parents. Picking Warband/Modules/Native/Textures
  // finds the game in the fourth round, after Textures, Native and Modules.
  for (int i = 0; i < 6; ++i) {
    if (auto game = game_in(folder)) return game;
    fs::path up = folder.parent_path();
    if (up == folder || up.empty()) break;  // the drive root
    folder = up;
  }
  // Nothing at or above the pick, so it may be a folder that holds games. The search returns to
  // start, not to the folder where the climb stopped, and goes one level down.
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::directory_iterator it(start, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(u8str(it->path().filename()));
  // A listing that broke off is dropped whole, since its first match might not be the first in
  // sorted order.
  if (ec) return std::nullopt;
  std::sort(entries.begin(), entries.end());  // by character code: upper case first
  for (const auto& n : entries) {
    if (auto game = game_in(start / u8path(n))) return game;
  }
  return std::nullopt;
}

std::optional<fs::path> browse_hint_dir(const DiscoverySources& src) {
  for (const auto& drive : fixed_drives(src))
    for (const auto& parent : BROWSE_HINT_PARENTS) {
      auto dir = join_windows_relative(drive, parent);
      if (is_dir(dir)) return dir;
    }
  return std::nullopt;
}

fs::path browse_start_dir(const DiscoverySources& src) {
  try {
    auto installs = all_warband_installs(src);
    if (!installs.empty()) return installs.front().parent_path();
  } catch (...) {
  }
  // Parents of the candidates' game folders, without repeats and in candidate order; used below
  // once the library hints have failed too.
  std::vector<fs::path> remembered;
  for (const auto& c : src.candidates) {
    fs::path exe = normalize_path(u8path(c));
    // Candidates are Windows paths: their folders are cut at either separator.
    std::string s = u8str(exe);
    auto cut1 = s.find_last_of("\\/");
    std::string game = cut1 == std::string::npos ? "" : s.substr(0, cut1);
    auto cut2 = game.find_last_of("\\/");
    // For D:\GOG Games\Mount and Blade Warband\mb_warband.exe, game ends at Warband and holder is
    // D:\GOG Games.
    fs::path holder = u8path(cut2 == std::string::npos ? "" : game.substr(0, cut2));
    if (std::find(remembered.begin(), remembered.end(), holder) == remembered.end()) remembered.push_back(holder);
    // all_warband_installs would have listed an existing candidate, so this mainly serves when
    // that search threw.
    if (is_file(exe)) return u8path(game);
  }
  try {
    if (auto hint = browse_hint_dir(src)) return *hint;
  } catch (...) {
  }
  for (const auto& r : remembered)
    if (!r.empty() && is_dir(r)) return r;
  return src.home_dir ? src.home_dir() : fs::path();
}

std::string not_found_message(const fs::path& picked) {
  return "mb_warband.exe is not in this folder:\n\n" + u8str(normalize_path(picked)) +
         "\n\nSelect the folder where the game is installed. It holds mb_warband.exe and a Modules folder.\n\n"
         "Steam: right click the game, Manage, Browse local files.\n"
         "GOG Galaxy: open the game, settings icon, Manage installation, Show folder.";
}

std::optional<fs::path> prompt_for_warband_path(Dialogs& dialogs, const DiscoverySources& src) {
  fs::path start = browse_start_dir(src);
  // Ends when the picker is cancelled, the retry is declined or a game is found.
  for (;;) {
    auto picked = dialogs.pick_folder(BROWSE_TITLE, start);
    if (!picked) return std::nullopt;
    auto exe = resolve_warband_exe(*picked);
    if (!exe) {
      log_line("browse: no mb_warband.exe at or around " + repr(u8str(*picked)));
      if (!dialogs.ask_retry_cancel(NOT_FOUND_TITLE, not_found_message(*picked))) return std::nullopt;
      // The next picker opens where the player just was, so a near miss can be corrected from
      // there.
      start = *picked;
      continue;
    }
    log_line("browse: " + repr(u8str(*picked)) + " -> " + repr(u8str(*exe)));
    update_config([&](Json& s) { s["warband_path"] = u8str(*exe); });
    return exe;
  }
}

}  // namespace tarvsd
