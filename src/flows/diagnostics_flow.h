#pragma once
// "Save diagnostics...": where the player wants the zip (the desktop, else the home folder,
// offered first), then the zip written in the background and where it went.
#include <QObject>

#include "core/activities.h"

namespace tarvsd {

class LauncherWindow;

class DiagnosticsFlow : public QObject {
  Q_OBJECT

 public:
  explicit DiagnosticsFlow(LauncherWindow& window);

  // Asks where to save, then writes the zip; nothing while one is being written.
  void save();
  bool running() const { return static_cast<bool>(activity_); }

 signals:
  // The zip was written (or not): the dialog that says so is open or has been shown.
  void finished(bool saved);

 private:
  LauncherWindow& window_;
  Activity activity_;  // on the register while the zip is written
};

}  // namespace tarvsd
