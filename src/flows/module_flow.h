#pragma once
// The modification's module in the window: the start-up check that says whether the
// installed module is current, the offer to download it (from Play or from the module
// link), the download itself in the background (which the player may stop while it
// downloads), the module link (install or uninstall), the repair of an installed module
// and the module version label.
#include <filesystem>
#include <string>

#include <QObject>

#include "core/activities.h"
#include "core/error.h"
#include "window/background_job.h"

namespace tarvsd {

class LauncherState;
class LauncherWindow;
class MainView;

class ModuleFlow : public QObject {
  Q_OBJECT

 public:
  // Schedules the start-up check (900 ms) and the module link's text (950 ms).
  ModuleFlow(LauncherWindow& window, MainView& main);

  // The start-up check, in the background: the status line says whether an update is
  // served and the version label shows the module's version. Failures are only logged.
  void check_module_version();
  // The module link's text and colour from what is on disk.
  void refresh_modlink();

  // Asks, checks the folder and downloads the module in the background; `update` picks the
  // question. From Play, installed_for_play() follows a successful install.
  void offer_download_for_play(bool update);

  // "Repair module": checks every file the served manifest lists and fetches the missing and
  // altered ones, in the background (the player may stop it while it downloads); the status
  // line tells the outcome. The one way to start a repair, for the link and for any other
  // place that offers it. Asks to install a module that is not there; nothing while Play is
  // held or a task runs.
  void start_repair();

  // The served module is newer than the installed one (known from a check since start).
  bool outdated() const { return outdated_; }
  void mark_outdated() { outdated_ = true; }
  // A finished install asks Play to go on (the offer came from Play, not from the link).
  bool play_after_install() const { return play_after_install_; }

 signals:
  void installed_for_play();

 private:
  void offer_download(bool update);
  void start_install(const std::filesystem::path& exe);
  void modlink_click();
  void uninstall(const std::filesystem::path& exe);
  void module_done();
  void module_failed(const Error& error);
  void run_repair(const std::filesystem::path& exe);
  // The register's entry, the link's state and Play's hold while a download or a repair runs,
  // and after it; false (the status line says why) when `kind` may not start now.
  bool begin_work(ActivityKind kind);
  void end_work();
  // Says on the status line why `kind` may not start now; false when it may.
  bool refused(ActivityKind kind);

  LauncherWindow& window_;
  LauncherState& state_;
  MainView& main_;
  bool outdated_ = false;
  bool play_after_install_ = true;
  // Installs started so far: a start-up check that began before the latest one has
  // nothing newer to say.
  unsigned installs_started_ = 0;
  bool downloading_ = false;
  JobHandle install_;
  Activity activity_;  // the install or removal that runs
};

}  // namespace tarvsd
