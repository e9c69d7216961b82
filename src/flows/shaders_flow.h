#pragma once
// The optional shader pack in the window: the shaders link, its install in the background
// (which the player may stop while it downloads) and its uninstall.
#include <filesystem>

#include <QObject>

#include "core/activities.h"
#include "window/background_job.h"

namespace tarvsd {

class LauncherState;
class LauncherWindow;
class MainView;

class ShadersFlow : public QObject {
  Q_OBJECT

 public:
  // Schedules the shaders link's text (960 ms).
  ShadersFlow(LauncherWindow& window, MainView& main);

  // "Uninstall shaders" when the pack is installed, else "Install shaders (optional)".
  void refresh_shaderslink();

 private:
  void shaders_click();
  void start_install(const std::filesystem::path& exe);
  void uninstall();
  // Registers the install or removal; says why not on the status line.
  bool start_activity();

  LauncherWindow& window_;
  LauncherState& state_;
  MainView& main_;
  bool downloading_ = false;
  JobHandle install_;
  Activity activity_;  // the install or removal that runs
};

}  // namespace tarvsd
