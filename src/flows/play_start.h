#pragma once
// The start of the game: the font swap, the module preselection, the game process and the
// watchers that report its end. A failure in any of the first three shows the error box
// "Launch failed"; the font swap's clean-up then puts the game's font back.
#include <filesystem>
#include <functional>
#include <memory>

#include "core/step_sequence.h"
#include "flows/play_sequence.h"
#include "game/launch_watch.h"
#include "window/background_job.h"

namespace tarvsd {

// The status line once the game runs.
inline constexpr const char* GAME_LAUNCHED =
    "Warband launched.\nDiscord Rich Presence active while playing.\nLeave this window open until you quit Warband.";
// Its first line when another program holds the armor service's port (the line stays
// short: the status line has room for three).
inline constexpr const char* GAME_LAUNCHED_PORT_HELD =
    "Warband launched. Port 5051 is held by another program: no armor.\nDiscord Rich Presence active while "
    "playing.\nLeave this window open until you quit Warband.";

// Our atlas in place of the game's menu font; undone when the game does not start (a stop
// once it has started leaves it to the game).
class FontSwapStep : public Step {
 public:
  explicit FontSwapStep(PlayContext& play) : play_(play) {}
  std::string name() const override { return "font swap"; }
  void run(const StepEnd& end) override;
  void clean_up() override;

 private:
  PlayContext& play_;
  std::filesystem::path fonts_dir_;  // where the swap was made
};

// The game's start window preselects the module Play was clicked for ("Native" when none).
// The registry keeps it whatever follows.
class ModulePreselectionStep : public Step {
 public:
  explicit ModulePreselectionStep(PlayContext& play) : play_(play) {}
  std::string name() const override { return "module preselection"; }
  void run(const StepEnd& end) override;

 private:
  PlayContext& play_;
};

// The game (or WSE2, when its box is ticked and it is still there) as a new process, or a
// Steam copy off Windows through Steam, which starts the game itself.
class GameStartStep : public Step {
 public:
  explicit GameStartStep(PlayContext& play) : play_(play) {}
  std::string name() const override { return "game start"; }
  void run(const StepEnd& end) override;

 private:
  PlayContext& play_;
};

// What the failure dialog offers, made when a game failed: `module_installed` says whether
// its repair may be offered.
using FailureActionsFn = std::function<GameFailureActions(bool module_installed)>;

// The start window's auto-click and the early-exit watcher. Play shows "Launched" until the
// game ends: the watcher puts the game's font back, then this step ends the sequence with
// its report (a failed end is explained, with the game's log, once Play is free again).
// Always the last step.
class WatchersStep : public Step {
 public:
  WatchersStep(PlayContext& play, FailureActionsFn actions) : play_(play), actions_(std::move(actions)) {}
  std::string name() const override { return "watchers"; }
  void run(const StepEnd& end) override;
  // The launcher ends: both watchers stop at once and the game is left alone.
  void stop() override;

  struct Watched {
    GameEnd end;
    bool module_installed = false;
  };

 private:
  void game_ended(const StepEnd& end, const Watched& watched, const std::filesystem::path& game_dir);

  PlayContext& play_;
  FailureActionsFn actions_;
  JobHandle watch_;
  std::stop_source auto_click_;
};

}  // namespace tarvsd
