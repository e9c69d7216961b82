#pragma once
// One launcher per player, the window's side: the player's lock (the system lets go of it
// when a launcher ends, a crash included) and the requests folder, in which a later start
// leaves a file that asks this launcher to bring its window forward. Only QtCore is used:
// no network module has to be loaded before the window appears.
#include <chrono>
#include <functional>
#include <optional>

#include <QObject>

#include "core/single_instance.h"
#include "platform/file_lock.h"

class QFileSystemWatcher;

namespace tarvsd {

class LauncherInstance : public QObject {
 public:
  explicit LauncherInstance(InstanceNames names, QObject* parent = nullptr);
  ~LauncherInstance() override;

  // Takes the player's lock, waiting up to `wait` for the launcher that holds it to end,
  // and watches for later starts. False: another launcher holds the lock.
  bool claim(std::chrono::milliseconds wait);

  enum class Answer {
    Raised,     // the running launcher took the request
    Claimed,    // the lock came free meanwhile (that launcher was ending): this one holds it now
    Unanswered  // neither within the time; the request stays for the launcher to take
  };
  // Another launcher holds the lock: asks it to bring its window forward.
  Answer ask_to_raise(std::chrono::milliseconds timeout);

  // Gives the lock up and stops taking requests: a start from now on runs on its own.
  void release();

  // Called on the window's thread when later starts of the launcher asked for the window.
  std::function<void()> on_raise;

 private:
  bool try_claim();
  void take_requests();

  InstanceNames names_;
  std::optional<platform::FileLock> lock_;
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace tarvsd
