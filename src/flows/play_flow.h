#pragma once
// The Play sequence: from a click on Play to a running game and back. It runs as an
// ordered list of steps in two halves: on_play (checks, quick passes, Steam) and do_play
// (preparation passes, the game's start). A step goes on with the next one, at once or
// later from a background job's result; a step that stops ends the click there. A new
// step is one method and one line in its half's list (play_flow.cpp).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>

#include "game/launch_watch.h"
#include "game/running_game.h"
#include "game/steam.h"
#include "platform/process.h"

namespace tarvsd {

// The status line while the backend character is fetched and written into the game.
inline constexpr const char* PREPARING_CHARACTER = "Preparing your character...";

class LauncherState;
class LauncherWindow;
class MainView;
class ModuleFlow;

class PlayFlow : public QObject {
  Q_OBJECT

 public:
  // Takes the Play entry's clicks; goes on after a module download that Play asked for.
  PlayFlow(LauncherWindow& window, MainView& main, ModuleFlow& modules);

  // The Play click's action.
  void on_play();

  // How Play sees Steam; the system's unless replaced.
  void set_steam_probe(SteamProbe probe) { steam_ = std::move(probe); }
  // The game started last (the launcher's child, or the game Steam started); nothing before
  // the first start.
  const std::shared_ptr<RunningGame>& game_process() const { return game_; }
  // The presence sidecar started last (development mode); nothing before the first start.
  const std::shared_ptr<platform::Process>& presence_process() const { return presence_; }

 private:
  using Next = std::function<void()>;
  using Step = void (PlayFlow::*)(const Next& next);
  static const std::vector<Step>& first_half();
  static const std::vector<Step>& second_half();
  void run_steps(const std::vector<Step>& steps, std::size_t index, const Next& done);
  void do_play();

  // First half, in order.
  void check_game(const Next& next);
  void check_module_installed(const Next& next);
  void check_module_current(const Next& next);
  void run_quick_passes(const Next& next);
  void seed_favourites(const Next& next);
  void await_steam(const Next& next);
  // Second half.
  void prepare_character(const Next& next);
  void start_presence(const Next& next);
  void start_game(const Next& next);

  void steam_ready_resume(const Next& next);
  void steam_wait_failed();
  // Waits for the game in the background: its font goes back, then the report.
  void watch_game(std::shared_ptr<RunningGame> game, const std::filesystem::path& game_dir);
  void report_early_exit(const EarlyExit& exit, const std::filesystem::path& game_dir);
  void report_game_end();
  void start_presence_loop();
  void start_presence_sidecar();
  // The window closes: the sidecar goes with it, the loop of this process stops.
  void stop_presence();

  LauncherWindow& window_;
  LauncherState& state_;
  ModuleFlow& modules_;
  SteamProbe steam_;
  std::shared_ptr<RunningGame> game_;
  std::shared_ptr<platform::Process> presence_;
  bool presence_thread_started_ = false;
};

}  // namespace tarvsd
