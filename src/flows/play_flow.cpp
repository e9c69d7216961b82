#include "flows/play_flow.h"

#include "flows/diagnostics_flow.h"
#include "flows/module_flow.h"
#include "flows/play_checks.h"
#include "flows/play_passes.h"
#include "flows/play_start.h"
#include "game/game_copy.h"
#include "game/game_layout.h"
#include "window/desktop_links.h"
#include "window/launcher_window.h"
#include "window/views/main_view.h"

namespace tarvsd {

PlayFlow::PlayFlow(LauncherWindow& window, MainView& main, ModuleFlow& modules)
    : window_(window), state_(window.state()), modules_(modules) {
  main.play_entry()->on_click = [this] {
    if (!state_.btn_enabled()) return;
    state_.set_play_module(DROVANE_MODULE);
    on_play();
  };
  connect(&modules_, &ModuleFlow::installed_for_play, this, &PlayFlow::on_play);
  connect(&window, &LauncherWindow::closing, this, [this] { presence_.stop(); });
}

std::vector<std::unique_ptr<Step>> PlayFlow::steps(PlayContext& play) {
  std::vector<std::unique_ptr<Step>> list;
  list.push_back(std::make_unique<GameCheckStep>(play));                  // the game's executable is there
  list.push_back(std::make_unique<ModuleInstalledStep>(play, modules_));  // else the module download is offered
  list.push_back(std::make_unique<ModuleCurrentStep>(play, modules_));    // else the module update is offered
  list.push_back(std::make_unique<ModuleFilesStep>(play));                // missing or cut files fetched again
  list.push_back(std::make_unique<QuickPassesStep>(play));                // engine settings
  list.push_back(std::make_unique<FavouritesStep>(play));                 // the official servers among the favourites
  list.push_back(std::make_unique<SteamStep>(play, steam_));              // started and awaited when the copy needs it
  list.push_back(std::make_unique<CharacterStep>(play));                  // armor service, troops and scripts
  list.push_back(std::make_unique<PresenceStep>(play, presence_));        // Discord presence, when its box is ticked
  list.push_back(std::make_unique<FontSwapStep>(play));            // our atlas; put back if the game does not start
  list.push_back(std::make_unique<ModulePreselectionStep>(play));  // the module for the game's start window
  list.push_back(std::make_unique<GameStartStep>(play));           // the game itself
  list.push_back(std::make_unique<WatchersStep>(play, [this, &play](bool module_installed) {
    return failure_actions(play.exe, module_installed);
  }));  // until the game ends
  return list;
}

GameFailureActions PlayFlow::failure_actions(const std::filesystem::path& exe, bool module_installed) {
  GameFailureActions actions;
  if (auto* diagnostics = window_.find<DiagnosticsFlow>())
    actions.save_diagnostics = [diagnostics] { diagnostics->save(); };
  actions.open_log_folder = [log = rgl_log_file(describe_game_copy(exe))] { show_file_in_file_manager(log); };
  if (module_installed) actions.repair_module = [this] { emit repair_module_requested(); };
  return actions;
}

void PlayFlow::on_play() {
  if (window_.is_closing() || (sequence_ && sequence_->running())) return;
  // A self-update, a patch task or an install changes what Play would start: Play waits and
  // says for what.
  Activities::Started started = window_.activities().try_start(ActivityKind::Play);
  if (!started) {
    state_.set_status(QString::fromStdString(started.refusal));
    return;
  }
  if (sequence_) sequence_->deleteLater();  // its late job answers go with it
  sequence_ = new PlaySequence(
      {state_, window_.dialogs(), game_}, [this](PlayContext& play) { return steps(play); },
      std::move(started.activity), this);
  sequence_->start();
}

}  // namespace tarvsd
