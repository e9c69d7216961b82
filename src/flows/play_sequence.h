#pragma once
// One Play click as a sequence of steps (core/step_sequence.h): the steps, in their order,
// are listed in PlayFlow::steps (play_flow.cpp) and defined by group in play_checks,
// play_passes, play_preparation and play_start. The sequence holds Play from its first step
// to its outcome and gives it back in one place, whatever ended it; a step never releases it.
// The click is a Play activity (core/activities.h) for as long as its sequence runs.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>

#include "core/activities.h"
#include "core/dialogs.h"
#include "core/step_sequence.h"
#include "game/running_game.h"

namespace tarvsd {

class CharacterRequests;
class LauncherState;

// The status line after Play was stopped before the game started.
inline constexpr const char* PLAY_STOPPED = "Play stopped.";

// What the steps of one click share.
struct PlayContext {
  LauncherState& state;
  Dialogs& dialogs;
  // The game started last, also across clicks (the flow's).
  std::shared_ptr<RunningGame>& game;
  // Receives the steps' background jobs; it goes with the click's sequence, and their late
  // answers with it.
  QObject* jobs = nullptr;
  // The game executable as checked by the first step; the later steps use this one.
  std::filesystem::path exe{};
  // The backend's character answers, asked at the module check and taken by the character
  // step; nothing is written from them before. Empty when the click never got that far.
  std::shared_ptr<CharacterRequests> character{};
  // The module check or the character requests got no answer: Play went on without the
  // backend, and the status line says so (backend_unreached in play_checks.h).
  bool backend_unreached = false;
  // The click's entry in the register of activities; its jobs keep a lease of it.
  const Activity* activity = nullptr;
  // The game has been started: what the steps before did is the game's now (the font
  // stays swapped until the game ends), so a stop undoes none of it.
  bool game_started = false;

  Activities::Lease lease() const { return activity ? activity->lease() : nullptr; }
};

class PlaySequence : public QObject {
  Q_OBJECT

 public:
  using Steps = std::function<std::vector<std::unique_ptr<Step>>(PlayContext&)>;

  // `steps` makes the steps for this click's context; `activity` is the click's, ended with
  // the sequence.
  PlaySequence(PlayContext context, const Steps& steps, Activity activity, QObject* parent = nullptr);

  void start();
  bool running() const { return sequence_.running(); }
  // Ends the click at the step that runs (Cancel, the launcher's end).
  void stop() { sequence_.stop(); }

 private:
  void finish(const StepOutcome& outcome);

  Activity activity_;
  PlayContext context_;
  StepSequence sequence_;
};

}  // namespace tarvsd
