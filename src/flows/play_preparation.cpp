#include "flows/play_preparation.h"

#include "character/character_requests.h"
#include "character/armor_service.h"
#include "character/play_character.h"
#include "core/app_environment.h"
#include "flows/play_checks.h"
#include "net/deployment.h"
#include "presence/presence_start.h"
#include "window/background_job.h"
#include "window/launcher_state.h"

namespace tarvsd {

namespace {
constexpr const char* PRESENCE_TITLE = "Discord presence";
}  // namespace

void CharacterStep::run(const StepEnd& end) {
  LauncherState& state = play_.state;
  // Shown only while it lasts: the line before it comes back, so what follows (a failed
  // start, say) stands beside the text it would have had without this wait.
  const QString before = state.status_text();
  state.set_status(PREPARING_CHARACTER);
  auto go_on = [this, &state, end, before] {
    if (!end.active()) return;
    if (armor_server_state() == ArmorServerState::PortUnavailable) state.set_status(ARMOR_PORT_HELD);
    else if (state.status_text() == PREPARING_CHARACTER) state.set_status(before);
    if (!play_.backend_unreached && play_.character && play_.character->unreached()) backend_unreached(play_);
    end.next();
  };
  run_job<void>("tarvsd-armor-pass", play_.jobs,
                [exe = play_.exe, requests = play_.character, lease = play_.lease()] {
                  if (requests) prepare_backend_character(exe, *requests);
                  else prepare_backend_character(exe);
                },
                {.done = go_on, .failed = [go_on](const Error&) { go_on(); }});
}

void PresenceStep::run(const StepEnd& end) {
  if (play_.state.presence_enabled()) presence_.start(play_.dialogs);
  end.next();
}

void PresenceStarter::start(Dialogs& dialogs) {
  if (app_environment().mode == RunMode::Packaged) start_thread(dialogs);
  else start_sidecar(dialogs);
}

// Once per run: the loop keeps running across games until the launcher ends.
void PresenceStarter::start_thread(Dialogs& dialogs) {
  try {
    if (start_presence_thread(deployment().TARVSD_BACKEND_URL, app_environment().settings_path()))
      thread_started_ = true;
  } catch (const std::exception& e) {
    dialogs.show_warning(PRESENCE_TITLE, std::string("Couldn't load presence module: ") + e.what());
  }
}

// The sidecar beside the launcher; one that still runs from an earlier Play is kept.
void PresenceStarter::start_sidecar(Dialogs& dialogs) {
  const AppEnvironment env = app_environment();
  const auto program = presence_program(env);
  if (!program) return;
  if (sidecar_ && !sidecar_->poll()) return;
  try {
    sidecar_ = platform::Process::start(
        presence_sidecar_options(*program, deployment().TARVSD_BACKEND_URL, env.settings_path()));
  } catch (const std::exception& e) {
    dialogs.show_warning(PRESENCE_TITLE, std::string("Couldn't start presence sidecar: ") + e.what());
  }
}

void PresenceStarter::stop() {
  if (sidecar_) {
    try {
      sidecar_->terminate();
    } catch (...) {
    }
  }
  if (thread_started_) stop_presence_thread();
}

}  // namespace tarvsd
