/*
 * Finds the game in a background job and times the start-up checks around it. begin holds Play,
 * watches for a game the player picks meanwhile and queues the job. The job's result and its
 * failure both lead to apply, which stores what was found, releases Play, announces the game and
 * sets the checks that had to wait. Each hold of Play relies on that one release, so a new way out
 * of the job must also reach apply.
 */
#include "app/launcher_start.h"

#include <QTimer>

#include "art/font_swap.h"
#include "core/log.h"
#include "core/repr.h"
#include "flows/module_flow.h"
#include "flows/servers_flow.h"
#include "flows/shaders_flow.h"
#include "flows/update_flow.h"
#include "game/module_selection.h"
#include "game/warband_discovery.h"
#include "window/background_job.h"
#include "window/launcher_window.h"

namespace tarvsd {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// When each start-up check runs, counted from the window's construction.
constexpr milliseconds UPDATE_CHECK{600};
constexpr milliseconds MODULE_CHECK{900};
constexpr milliseconds SERVER_POLL{900};
constexpr milliseconds MODULE_LINK{950};
constexpr milliseconds SHADERS_LINK{960};

}  // namespace

LauncherStart::LauncherStart(LauncherWindow& window, UpdateFlow& updates, ModuleFlow& modules, ShadersFlow& shaders,
                             ServersFlow& servers)
    : window_(window),
      updates_(updates),
      modules_(modules),
      shaders_(shaders),
      servers_(servers),
      built_(std::chrono::steady_clock::now()) {}

void LauncherStart::begin() {
  LauncherState& state = window_.state();
  // Nothing may touch the game before a font an earlier run left swapped is back.
  state.hold_play();
  // A game picked during the discovery outranks the one it finds: apply then leaves the path
  // alone.
  connect(&state, &LauncherState::warband_path_changed, this, [this] { path_chosen_ = true; });
  at(SERVER_POLL, [this] { servers_.poll(); });
  // Started from the event loop: the thread would otherwise take a core from the window
  // while it is being built and mapped.
  QTimer::singleShot(0, this, [this] {
    // The job captures nothing and works on its own Found. The launcher's state is left to apply.
    run_job<Found>("tarvsd-start", this,
                   [] {
                     Found found;
                     found.warband_path = detect_warband_path();
                     // Runs with an empty path too when no game was found, and ahead of the WSE2
                     // lookup, which needs a game folder.
                     startup_font_recovery(found.warband_path.value_or(fs::path()));
                     if (found.warband_path) found.wse2_exe = find_wse2_exe(*found.warband_path);
                     return found;
                   },
                   {.done = [this](Found found) { apply(std::move(found)); },
                    .failed =
                        [this](const Error& error) {
                          // A failure is treated as no game found. Without the call to apply, Play
                          // would stay held and game_found would never be sent.
                          log_line("start: game discovery failed: " + error.text());
                          apply({});
                        }});
  });
}

void LauncherStart::apply(Found found) {
  LauncherState& state = window_.state();
  // The watch ends before the path is set below, since that change is the discovery's and not the
  // player's.
  disconnect(&state, &LauncherState::warband_path_changed, this, nullptr);
  if (!path_chosen_) state.set_warband_path(found.warband_path);
  state.set_wse2_exe(found.wse2_exe);
  // Play is released only after the path and the WSE2 program are stored, so a click cannot meet
  // half of the result.
  state.release_play();
  state.refresh_status();
  // Set before the signal, so that a slot asking started() already gets true.
  started_ = true;
  emit game_found();
  window_.load_pictures();
  at(UPDATE_CHECK, [this] { updates_.check_updates(); });
  at(MODULE_CHECK, [this] { modules_.check_module_version(); });
  at(MODULE_LINK, [this] { modules_.refresh_modlink(); });
  at(SHADERS_LINK, [this] { shaders_.refresh_shaderslink(); });
}

void LauncherStart::at(milliseconds due, std::function<void()> fn) {
  // The time already spent is taken off the delay. If the discovery ends 700 ms after
  // construction, the update check due at 600 runs at once and the module check due at 900 waits
  // 200 more.
  const auto passed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - built_);
  QTimer::singleShot(std::max(milliseconds(0), due - passed), this, std::move(fn));
}

}  // namespace tarvsd
