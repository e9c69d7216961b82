#pragma once
// The checks a Play click starts with: the game executable is there, and the modification's
// module is installed and current; otherwise the module download is offered (it runs Play
// again when it is done). Then every file of the module is there with its size, or fetched
// again. None has a clean-up: a fetched file is the module's own, never to be undone.
#include "core/step_sequence.h"
#include "flows/play_sequence.h"
#include "window/background_job.h"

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

// Every file the module manifest lists must be there with its listed size (the module's
// troops.txt, which Play rewrites, only there): the ones that are not are fetched again
// before the game starts. Uses the manifest the check before it had (fetched or reused); with
// none at hand Play goes on unchecked. A repair that fails is said in a warning, and the game
// starts all the same.
class ModuleFilesStep : public Step {
 public:
  explicit ModuleFilesStep(PlayContext& play) : play_(play) {}
  std::string name() const override { return "module files"; }
  void run(const StepEnd& end) override;
  void stop() override { job_.stop(); }

 private:
  PlayContext& play_;
  JobHandle job_;
};

}  // namespace tarvsd
