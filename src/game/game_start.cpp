/*
 * Builds the command line for a copy of the game and starts it. A copy that goes through Steam
 * gets a list of detached commands, tried in order until one starts, and the game is then followed
 * rather than owned. The other copies become a child process, whose program, folder and
 * environment are settled step by step before the single start at the end.
 */
#include "game/game_start.h"

#include <fmt/printf.h>

#include <stdexcept>

#include "core/log.h"
#include "game/game_layout.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

std::string command_text(const platform::ProcessOptions& o) {
  std::string text = u8str(o.program);
  for (const auto& a : o.args) text += " " + a;
  return text;
}

// Steam outlives the launcher: it is not a child to wait for.
platform::ProcessOptions detached(fs::path program, std::vector<std::string> args) {
  platform::ProcessOptions o;
  o.program = std::move(program);
  o.args = std::move(args);
  o.detached = true;
  return o;
}

std::shared_ptr<RunningGame> start_through_steam(const GameCopy& copy, bool wse2) {
  if (wse2) log_line("WSE2 is not started through Steam: Steam starts mb_warband.exe");
  // Only the first failure is kept for the caller, so a missing steam command is reported even
  // when xdg-open fails after it. Each failure still reaches the log.
  std::string first_error;
  for (const platform::ProcessOptions& command : steam_launch_commands(copy)) {
    try {
      platform::Process::start(command);
      log_line(fmt::sprintf("launching through Steam: %s", command_text(command)));
      // Returning here keeps the next command from asking Steam a second time. The process just
      // started is the one that asks, not the game.
      return followed_game(copy);
    } catch (const std::exception& e) {
      log_line(fmt::sprintf("could not ask Steam to start the game with %s: %s", command_text(command), e.what()));
      if (first_error.empty()) first_error = e.what();
    }
  }
  throw std::runtime_error(first_error);
}

}  // namespace

std::vector<platform::ProcessOptions> steam_launch_commands(const GameCopy& copy) {
  std::vector<platform::ProcessOptions> commands;
  if (copy.launch == GameLaunch::FlatpakSteam)
    commands.push_back(detached("flatpak", {"run", FLATPAK_STEAM_APP, "-applaunch", WARBAND_STEAM_APPID}));
  else commands.push_back(detached("steam", {"-applaunch", WARBAND_STEAM_APPID}));
  commands.push_back(detached("xdg-open", {STEAM_RUN_URL}));
  return commands;
}

std::shared_ptr<RunningGame> start_warband(const GameCopy& copy, const std::optional<fs::path>& wse2) {
  if (copy.started_through_steam()) return start_through_steam(copy, wse2.has_value());
  platform::ProcessOptions start;
  start.program = copy.exe;
  start.working_dir = copy.game_dir;
  if (wse2) {
    start.program = *wse2;
    start.working_dir = wse2->parent_path();
    log_line(fmt::sprintf("launching through WSE2: %s", u8str(start.program)));
  } else if (copy.kind == GameKind::Native) {
    // The script sets up the port's libraries before it runs the program.
    std::error_code ec;
    // With the error code a failed check counts as no script, and the copy's own executable stays
    // the program.
    if (fs::is_regular_file(copy.game_dir / WARBAND_LINUX_SCRIPT, ec))
      start.program = copy.game_dir / WARBAND_LINUX_SCRIPT;
  }
  // This has to follow the choice of program: the path chosen above becomes wine's first argument,
  // and wine takes its place. With WSE2 the result is "wine <WSE2 executable>", still run from the
  // WSE2 folder.
  if (copy.launch == GameLaunch::Wine && copy.prefix) {
    start.args = {u8str(start.program)};
    start.program = "wine";
    start.extra_env["WINEPREFIX"] = u8str(*copy.prefix);
  }
  return child_game(platform::Process::start(start));
}

}  // namespace tarvsd
