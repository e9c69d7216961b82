/*
 * Recognises a copy's game among the running processes and tells whether a Wine prefix is in use.
 * A process is judged by its name first, then by whatever the probe can read of its environment,
 * arguments and executable. Details that contradict the copy rule a process out, while a path that
 * cannot be read or placed leaves the decision to the name. All process data comes through the
 * probe, so the same rules run on replaced data.
 */
#include "game/game_process.h"

#include <algorithm>

#include "core/file_io.h"
#include "core/text.h"
#include "game/game_layout.h"
#include "platform/utf8_path.h"
#include "platform/wine_server.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

// `path` lies in `dir` or below it.
bool inside(const fs::path& path, const fs::path& dir) {
  // Whole path components are compared after resolving, so "/games/warband2" does not lie in
  // "/games/warband" although the text begins alike.
  const fs::path p = resolved_path(path), d = resolved_path(dir);
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
    if (di->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *di) return false;
  }
  return true;
}

std::string file_name(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool wine_game_name(const std::string& name) {
  const std::string lower = ascii_lower(name);
  return lower == WARBAND_EXE || lower == WSE2_EXE;
}

bool wine_game(const GameCopy& copy, const platform::RunningProcess& p, const ProcessProbe& probe) {
  if (!wine_game_name(p.name)) return false;
  // A value that cannot be read compares unequal too, so a Steam copy's game needs a readable,
  // matching id.
  if (copy.started_through_steam() && probe.environment(p.pid, "SteamGameId") != WARBAND_STEAM_APPID) return false;
  const auto args = probe.arguments(p.pid);
  if (args.empty()) return true;
  const auto unix_path = wine_unix_path(args.front());
  // Only a Z: path can be compared with the copy's folder. Another drive letter gives nothing
  // here, and the process is accepted.
  return !unix_path || inside(*unix_path, copy.game_dir);
}

bool native_game(const GameCopy& copy, const platform::RunningProcess& p, const ProcessProbe& probe) {
  const fs::path exe = probe.executable(p.pid);
  const auto args = probe.arguments(p.pid);
  const std::string arg0 = args.empty() ? std::string() : args.front();
  // Linux cuts a process's short name to 15 characters and mb_warband_linux has 16, so a name from
  // there needs the other two tests.
  const bool named =
      p.name == WARBAND_LINUX_EXE || u8str(exe.filename()) == WARBAND_LINUX_EXE || file_name(arg0) == WARBAND_LINUX_EXE;
  if (!named) return false;
  // The executable's own path outranks the first argument, which the starting program chooses
  // freely. A relative first argument cannot be placed in a folder, so there the name is enough.
  if (!exe.empty()) return inside(exe, copy.game_dir);
  if (u8path(arg0).is_absolute()) return inside(u8path(arg0), copy.game_dir);
  return true;
}

}  // namespace

std::optional<fs::path> wine_unix_path(std::string_view windows_path) {
  if (windows_path.size() < 3 || (windows_path[0] != 'Z' && windows_path[0] != 'z') || windows_path[1] != ':' ||
      (windows_path[2] != '\\' && windows_path[2] != '/'))
    return std::nullopt;
  std::string unix_path(windows_path.substr(2));
  std::replace(unix_path.begin(), unix_path.end(), '\\', '/');
  return u8path(unix_path);
}

bool is_game_process(const GameCopy& copy, const platform::RunningProcess& process, const ProcessProbe& probe) {
  switch (copy.kind) {
    case GameKind::Proton:
      return wine_game(copy, process, probe);
    case GameKind::Native:
      return native_game(copy, process, probe);
    case GameKind::Windows:
      return wine_game_name(process.name);
  }
  return false;
}

std::optional<long> find_game_process(const GameCopy& copy, const ProcessProbe& probe) {
  for (const platform::RunningProcess& p : probe.list())
    if (is_game_process(copy, p, probe)) return p.pid;
  return std::nullopt;
}

bool wine_prefix_in_use(const fs::path& prefix, const ProcessProbe& probe,
                        const std::function<bool(const fs::path&)>& server_answers) {
  if (server_answers ? server_answers(prefix) : platform::wine_server_answers(prefix)) return true;
  // A server whose folder this launcher cannot see (Steam's Flatpak keeps its own /tmp).
  auto folder = [](const fs::path& path) {
    const fs::path p = resolved_path(path);
    // "/p/" has no file name and becomes "/p", so both spellings compare equal.
    return p.has_filename() ? p : p.parent_path();  // WINEPREFIX is often written with a slash at its end
  };
  const fs::path wanted = folder(prefix);
  for (const platform::RunningProcess& p : probe.list()) {
    if (!ascii_lower(p.name).starts_with("wineserver")) continue;
    const auto named = probe.environment(p.pid, "WINEPREFIX");
    // A wineserver whose WINEPREFIX is unreadable or empty is passed over, since nothing ties it
    // to this prefix.
    if (named && !named->empty() && folder(u8path(*named)) == wanted) return true;
  }
  return false;
}

}  // namespace tarvsd
