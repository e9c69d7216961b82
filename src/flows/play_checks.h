#pragma once
// The checks a Play click starts with: the game executable is there, and the modification's
// module is installed and current; otherwise the module download is offered (it runs Play
// again when it is done). None of them changes anything, so none has a clean-up.
#include "core/step_sequence.h"
#include "flows/play_sequence.h"

namespace tarvsd {

class ModuleFlow;

// The status line's word when the network wait of a click ended without the backend.
inline constexpr const char* BACKEND_UNREACHED =
    "The backend was not reachable; playing with the module and character you already have.";

// Notes that this click goes on without the backend and says so in the status line.
void backend_unreached(PlayContext& play);

// Fails with the error box "Warband missing" when the game executable is gone.
class GameCheckStep : public Step {
 public:
  explicit GameCheckStep(PlayContext& play) : play_(play) {}
  std::string name() const override { return "game path"; }
  void run(const StepEnd& end) override;

 private:
  PlayContext& play_;
};

// Hands Play over to the offer of a first install when the module is missing.
class ModuleInstalledStep : public Step {
 public:
  ModuleInstalledStep(PlayContext& play, ModuleFlow& modules) : play_(play), modules_(modules) {}
  std::string name() const override { return "module installed"; }
  void run(const StepEnd& end) override;

 private:
  PlayContext& play_;
  ModuleFlow& modules_;
};

// Asks the module sources for the served version (in the background) unless an update is
// known already or the sources answered less than Timings::module_manifest_reuse ago (the
// start-up check), and hands Play over to the update offer when the installed module is
// older. Unreachable sources let Play go on with the installed module. The backend's
// character requests go out beside it (PlayContext::character); the check and every one of
// them end by Timings::play_network_deadline after this step starts.
class ModuleCurrentStep : public Step {
 public:
  ModuleCurrentStep(PlayContext& play, ModuleFlow& modules) : play_(play), modules_(modules) {}
  std::string name() const override { return "module current"; }
  void run(const StepEnd& end) override;

 private:
  void offer_update(const StepEnd& end);

  PlayContext& play_;
  ModuleFlow& modules_;
};

}  // namespace tarvsd
