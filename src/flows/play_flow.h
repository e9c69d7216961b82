#pragma once
// The Play sequence: from a click on Play to a running game and back. Each click runs a
// fresh PlaySequence of steps in a fixed order (steps() in play_flow.cpp); a step goes on
// at once or later, from a background job's answer, and one that cannot go on ends the
// click with the completed steps undone. A module download that Play asked for starts Play
// again when it is done.
#include <filesystem>
#include <memory>
#include <vector>

#include <QObject>

#include "core/step_sequence.h"
#include "flows/play_preparation.h"
#include "flows/play_sequence.h"
#include "game/launch_watch.h"
#include "game/running_game.h"
#include "game/steam.h"
#include "platform/process.h"

namespace tarvsd {

class LauncherState;
class LauncherWindow;
class MainView;
class ModuleFlow;

class PlayFlow : public QObject {
  Q_OBJECT

 public:
  // Takes the Play entry's clicks; goes on after a module download that Play asked for.
  PlayFlow(LauncherWindow& window, MainView& main, ModuleFlow& modules);

  // The Play click's action; nothing while a click's sequence still runs.
  void on_play();

  // How Play sees Steam; the system's unless replaced.
  void set_steam_probe(SteamProbe probe) { steam_ = std::move(probe); }
  // The game started last (the launcher's child, or the game Steam started); nothing before
  // the first start.
  const std::shared_ptr<RunningGame>& game_process() const { return game_; }
  // The presence sidecar started last (development mode); nothing before the first start.
  const std::shared_ptr<platform::Process>& presence_process() const { return presence_.sidecar(); }

 signals:
  // "Repair module" in the dialog of a failed game (offered when the module is installed).
  void repair_module_requested();

 private:
  // The steps of one click, in order.
  std::vector<std::unique_ptr<Step>> steps(PlayContext& play);
  // What the dialog of a failed game offers for the game `exe`.
  GameFailureActions failure_actions(const std::filesystem::path& exe, bool module_installed);

  LauncherWindow& window_;
  LauncherState& state_;
  ModuleFlow& modules_;
  SteamProbe steam_;
  PresenceStarter presence_;
  std::shared_ptr<RunningGame> game_;
  // The latest click's; the one before it goes once the next click starts.
  PlaySequence* sequence_ = nullptr;
};

}  // namespace tarvsd
