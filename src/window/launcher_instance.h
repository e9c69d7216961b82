#pragma once
// One launcher per player, the Qt side: the lock file (a lock left by a launcher that
// crashed counts as free) and the requests folder, in which a later start leaves a file
// that asks this launcher to bring its window forward. Only QtCore is used: no network
// module has to be loaded before the window appears.
#include <chrono>
#include <functional>
#include <memory>

#include <QObject>

#include "core/single_instance.h"

class QFileSystemWatcher;
class QLockFile;

namespace tarvsd {

class LauncherInstance : public QObject {
 public:
  explicit LauncherInstance(InstanceNames names, QObject* parent = nullptr);
  ~LauncherInstance() override;

  // Takes the player's lock, waiting up to `wait` for the launcher that holds it to end,
  // and watches for later starts. False: another launcher holds the lock.
  bool claim(std::chrono::milliseconds wait);
  // Another launcher holds the lock: asks it to bring its window forward. True once it
  // took the request; gives up (and takes the request back) after `timeout`.
  bool ask_to_raise(std::chrono::milliseconds timeout);
  // Gives the lock up (the process ends without running destructors).
  void release();

  // Called on the window's thread when later starts of the launcher asked for the window.
  std::function<void()> on_raise;

 private:
  void take_requests();

  InstanceNames names_;
  std::unique_ptr<QLockFile> lock_;
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace tarvsd
