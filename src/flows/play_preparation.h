#pragma once
// What prepares the game for the player before it starts: the backend character in the
// game's files with the local armor service, and the Discord presence. What they write
// stays for the next start and the presence runs on across games: no clean-ups.
#include <memory>

#include "core/step_sequence.h"
#include "flows/play_sequence.h"
#include "platform/process.h"

namespace tarvsd {

// The status line while the backend character is fetched and written into the game.
inline constexpr const char* PREPARING_CHARACTER = "Preparing your character...";
// The status line when another program holds the armor service's port: the game would ask
// that program for the player's armor.
inline constexpr const char* ARMOR_PORT_HELD = "Another program holds port 5051: your armor will not show in the game.";

// The armor service, the troops and scripts passes and the service's answers, in the
// background (backend requests take up to 6 s each). Every failure is logged by the core
// and Play goes on; a port held by another program is also said on the status line.
class CharacterStep : public Step {
 public:
  explicit CharacterStep(PlayContext& play) : play_(play) {}
  std::string name() const override { return "character"; }
  void run(const StepEnd& end) override;

 private:
  PlayContext& play_;
};

// The presence loop, kept for the launcher's life: a thread of this process (packaged
// mode, started once) or the sidecar beside the launcher (development mode, started again
// once it has ended).
class PresenceStarter {
 public:
  // A failure to start is shown as a warning.
  void start(Dialogs& dialogs);
  // The window closes: the sidecar goes with it, the loop of this process stops.
  void stop();
  const std::shared_ptr<platform::Process>& sidecar() const { return sidecar_; }

 private:
  void start_thread(Dialogs& dialogs);
  void start_sidecar(Dialogs& dialogs);

  std::shared_ptr<platform::Process> sidecar_;
  bool thread_started_ = false;
};

// The presence when its box is ticked. A failure to start it is shown and the game still starts.
class PresenceStep : public Step {
 public:
  PresenceStep(PlayContext& play, PresenceStarter& presence) : play_(play), presence_(presence) {}
  std::string name() const override { return "presence"; }
  void run(const StepEnd& end) override;

 private:
  PlayContext& play_;
  PresenceStarter& presence_;
};

}  // namespace tarvsd
