#pragma once
// Cancel for whatever long action runs: once an activity that the player may stop has run
// longer than a moment (timings().cancel_offer_delay), a Cancel link stops it. Tasks that
// report on the progress bar (the patch tasks, the self-update) get it under the bar; the
// others (Play, the module, the shaders, ...) at the end of the status line. It goes as
// soon as the activity ends or may no longer be stopped.
#include <cstdint>

#include <QObject>
#include <QTimer>

namespace tarvsd {

class LauncherWindow;
class MainView;
class ProgressBarPanel;

class ActivityCancel : public QObject {
  Q_OBJECT

 public:
  ActivityCancel(LauncherWindow& window, MainView& main, ProgressBarPanel& bar);

 private:
  void changed();
  void offer();
  void withdraw();

  LauncherWindow& window_;
  MainView& main_;
  ProgressBarPanel& bar_;
  QTimer delay_;
  std::uint64_t offered_ = 0;  // the activity Cancel stops now; 0: none
};

}  // namespace tarvsd
