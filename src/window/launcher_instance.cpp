#include "window/launcher_instance.h"

#include <fstream>
#include <thread>
#include <vector>

#include <QDeadlineTimer>
#include <QFileSystemWatcher>
#include <QLockFile>

#include "core/log.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"
#include "platform/window_automation.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds POLL{20};
constexpr std::chrono::milliseconds LOCK_POLL{100};

void sleep_within(const QDeadlineTimer& deadline, std::chrono::milliseconds step) {
  std::this_thread::sleep_for(std::min(step, std::chrono::milliseconds(deadline.remainingTime())));
}

}  // namespace

LauncherInstance::LauncherInstance(InstanceNames names, QObject* parent)
    : QObject(parent),
      names_(std::move(names)),
      lock_(std::make_unique<QLockFile>(QString::fromStdString(u8str(names_.lock_file)))) {
  // Held for the whole run: only a holder that is gone makes the lock stale, never its age.
  lock_->setStaleLockTime(0);
}

LauncherInstance::~LauncherInstance() { release(); }

bool LauncherInstance::claim(std::chrono::milliseconds wait) {
  // tryLock's own waiting backs off to seconds; a copy taking over should start promptly.
  const QDeadlineTimer deadline(wait);
  while (!lock_->tryLock(0)) {
    if (lock_->error() != QLockFile::LockFailedError) {
      // No lock can be made here at all (a folder without write access): run rather than
      // keep the player from the launcher.
      log_line("instance lock unavailable: " + u8str(names_.lock_file));
      break;
    }
    if (deadline.hasExpired()) return false;
    sleep_within(deadline, LOCK_POLL);
  }
  std::error_code ec;
  fs::create_directories(names_.requests_dir, ec);
  fs::permissions(names_.requests_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  watcher_ = new QFileSystemWatcher(this);
  if (!watcher_->addPath(QString::fromStdString(u8str(names_.requests_dir))))
    log_line("instance requests folder unavailable: " + u8str(names_.requests_dir));
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { take_requests(); });
  take_requests();  // left while this launcher was starting
  return true;
}

// Brings the window forward once for all the requests there are, then takes them away:
// a waiting start sees its request gone and ends.
void LauncherInstance::take_requests() {
  std::vector<fs::path> requests;
  std::error_code ec;
  for (fs::directory_iterator it(names_.requests_dir, ec), end; !ec && it != end; it.increment(ec))
    requests.push_back(it->path());
  if (requests.empty()) return;
  if (on_raise) on_raise();
  for (const auto& request : requests) fs::remove(request, ec);
}

bool LauncherInstance::ask_to_raise(std::chrono::milliseconds timeout) {
  qint64 pid = 0;
  if (lock_->getLockInfo(&pid, nullptr, nullptr)) platform::allow_foreground_for(static_cast<long>(pid));
  const QDeadlineTimer deadline(timeout);
  const fs::path request = names_.requests_dir / ("raise-" + std::to_string(platform::current_process_id()));
  // The running launcher may hold the lock a moment before its folder is there.
  while (!std::ofstream(request, std::ios::binary)) {
    if (deadline.hasExpired()) return false;
    sleep_within(deadline, POLL);
  }
  std::error_code ec;
  while (fs::exists(request, ec)) {
    if (deadline.hasExpired()) {
      fs::remove(request, ec);
      return false;
    }
    sleep_within(deadline, POLL);
  }
  return true;
}

void LauncherInstance::release() {
  if (watcher_) {
    delete watcher_;
    watcher_ = nullptr;
  }
  if (lock_) lock_->unlock();
}

}  // namespace tarvsd
