/*
 * Creates the window, installs its views and flows and connects them. Later parts take references
 * to earlier ones, so the order of the install calls is the order of dependency: the bar and
 * downloads before the patches, the patches before the updates, the modules before Play.
 * LauncherStart comes last because it drives four of the flows, and a repair asked for on the
 * command line finds it again by type.
 */
#include "app/launcher_app.h"

#include "app/launcher_start.h"
#include "core/log.h"
#include "flows/diagnostics_flow.h"
#include "flows/favourites_flow.h"
#include "flows/module_flow.h"
#include "flows/patch_flow.h"
#include "flows/play_flow.h"
#include "flows/servers_flow.h"
#include "flows/shaders_flow.h"
#include "flows/update_flow.h"
#include "window/activity_cancel.h"
#include "window/views/download_view.h"
#include "window/views/main_view.h"
#include "window/views/market_view.h"
#include "window/views/progress_bar_panel.h"
#include "window/while_game_runs.h"

namespace tarvsd {

std::unique_ptr<LauncherWindow> build_launcher(Dialogs& dialogs) {
  auto window = std::make_unique<LauncherWindow>(dialogs);
  LauncherWindow& w = *window;
  MainView& main = w.main_view();
  ProgressBarPanel& bar = w.install<ProgressBarPanel>(w);
  w.install<ActivityCancel>(w, main, bar);
  DownloadView& downloads = w.install<DownloadView>(w);
  PatchFlow& patches = w.install<PatchFlow>(w, downloads, bar);
  UpdateFlow& updates = w.install<UpdateFlow>(w, main, bar, patches);
  ModuleFlow& modules = w.install<ModuleFlow>(w, main);
  ShadersFlow& shaders = w.install<ShadersFlow>(w, main);
  w.install<DiagnosticsFlow>(w);
  PlayFlow& play = w.install<PlayFlow>(w, main, modules);
  w.install<WhileGameRuns>(w);
  // "Repair module" in the dialog of a failed game: the same repair as the link's.
  QObject::connect(&play, &PlayFlow::repair_module_requested, &modules, [&modules] { modules.start_repair(); });
  w.install<FavouritesFlow>(w, main);
  ServersFlow& servers = w.install<ServersFlow>(w, main);
  w.install<MarketView>(w, main);
  // The discovery is only queued here and starts from the event loop, so a caller can still
  // connect to game_found after this function returns.
  w.install<LauncherStart>(w, updates, modules, shaders, servers).begin();
  return window;
}

void repair_module_at_start(LauncherWindow& window) {
  LauncherStart* start = window.find<LauncherStart>();
  ModuleFlow* modules = window.find<ModuleFlow>();
  // Without either part the request is dropped silently.
  if (!start || !modules) return;
  // game_found is sent once, so a connection made after it would wait for ever; the repair then
  // starts directly.
  if (start->started()) return modules->start_repair();
  QObject::connect(start, &LauncherStart::game_found, modules, &ModuleFlow::start_repair, Qt::SingleShotConnection);
}

}  // namespace tarvsd
