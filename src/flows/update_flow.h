#pragma once
// The launcher's own updates in the window: the update check (600 ms after opening, after
// every task, on request), the offer on the main view's banner, what a click on it does,
// and the self-update, which ends this process once the new build has started.
#include <QObject>

#include "core/activities.h"
#include "updates/update_banner.h"

namespace tarvsd {

class LauncherState;
class LauncherWindow;
class MainView;
class PatchFlow;
class ProgressBarPanel;

class UpdateFlow : public QObject {
  Q_OBJECT

 public:
  // Schedules the first check (600 ms) and wires the banner.
  UpdateFlow(LauncherWindow& window, MainView& main, ProgressBarPanel& bar, PatchFlow& patches);

  // Reads the launcher manifest in the background and puts its answer on the banner; a
  // manifest that cannot be read leaves the banner as it was.
  void check_updates();
  // A check's answer, on the window's thread: the banner's text and what a click does;
  // then, for a patch offer, the automatic patch update when the player wants it.
  void apply_check(const UpdateCheck& check);
  const UpdateBannerState& banner() const { return banner_; }

  // Asks, then downloads and swaps in the offered launcher (packaged launcher only; not
  // while a task runs).
  void start_launcher_selfupdate();

 private:
  void banner_click();

  LauncherWindow& window_;
  LauncherState& state_;
  MainView& main_;
  ProgressBarPanel& bar_;
  PatchFlow& patches_;
  UpdateBannerState banner_;
  Activity activity_;  // the self-update that runs
};

}  // namespace tarvsd
