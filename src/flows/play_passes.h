#pragma once
// The quick passes over the game's settings and favourites, and Steam when the copy needs
// it. What they change stays (the engine settings, the official servers among the
// favourites, a started Steam): none has a clean-up.
#include "core/step_sequence.h"
#include "flows/play_sequence.h"
#include "game/steam.h"
#include "window/background_job.h"

namespace tarvsd {

// Vertical sync off and the frame rate capped; a failure is ignored.
class QuickPassesStep : public Step {
 public:
  explicit QuickPassesStep(PlayContext& play) : play_(play) {}
  std::string name() const override { return "quick passes"; }
  void run(const StepEnd& end) override;

 private:
  PlayContext& play_;
};

// The official servers in every profile's favourites, in the background (the live-game
// test may wait on the process lister); a failure is ignored.
class FavouritesStep : public Step {
 public:
  explicit FavouritesStep(PlayContext& play) : play_(play) {}
  std::string name() const override { return "favourites"; }
  void run(const StepEnd& end) override;

 private:
  PlayContext& play_;
};

// When the copy needs Steam and it does not run: Steam is started and awaited in the
// background, Play showing "Waiting for Steam...". A copy whose Steam cannot be found
// starts without it.
class SteamStep : public Step {
 public:
  SteamStep(PlayContext& play, SteamProbe steam) : play_(play), steam_(std::move(steam)) {}
  std::string name() const override { return "Steam"; }
  void run(const StepEnd& end) override;
  // Ends the wait for Steam at once (Cancel, the launcher's end); Steam goes on starting.
  void stop() override;

 private:
  void not_up(const StepEnd& end);

  PlayContext& play_;
  SteamProbe steam_;
  JobHandle wait_;
};

}  // namespace tarvsd
