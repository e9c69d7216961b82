#include "window/launcher_instance.h"

#include <thread>
#include <vector>

#include <QDeadlineTimer>
#include <QFileSystemWatcher>

#include "platform/environment.h"
#include "platform/file_swap.h"
#include "platform/utf8_path.h"
#include "platform/window_automation.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds POLL{20};

void sleep_within(const QDeadlineTimer& deadline) {
  std::this_thread::sleep_for(std::min(POLL, std::chrono::milliseconds(deadline.remainingTime())));
}

}  // namespace

LauncherInstance::LauncherInstance(InstanceNames names, QObject* parent) : QObject(parent), names_(std::move(names)) {}

LauncherInstance::~LauncherInstance() { release(); }

bool LauncherInstance::try_claim() {
  std::error_code ec;
  lock_ = platform::FileLock::try_lock(names_.lock_file);
  if (!lock_) return false;
  fs::create_directories(names_.requests_dir, ec);
  fs::permissions(names_.requests_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  watcher_ = new QFileSystemWatcher(this);
  watcher_->addPath(QString::fromStdString(u8str(names_.requests_dir)));
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { take_requests(); });
  take_requests();  // left while no launcher held the lock: this one is coming up anyway
  return true;
}

bool LauncherInstance::claim(std::chrono::milliseconds wait) {
  // No private folder for the lock: this launcher runs on its own rather than not at all.
  if (names_.lock_file.empty()) return true;
  // Polled rather than blocking: a copy taking over starts as soon as the lock is free.
  const QDeadlineTimer deadline(wait);
  while (!try_claim()) {
    if (deadline.hasExpired()) return false;
    sleep_within(deadline);
  }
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

LauncherInstance::Answer LauncherInstance::ask_to_raise(std::chrono::milliseconds timeout) {
  if (const long pid = platform::FileLock::holder(names_.lock_file)) platform::allow_foreground_for(pid);
  const QDeadlineTimer deadline(timeout);
  const fs::path request = names_.requests_dir / ("raise-" + std::to_string(platform::current_process_id()));
  std::error_code ec;
  bool left = false;
  for (;;) {
    // The running launcher makes the folder just after taking the lock.
    // A new file only: whatever stands there already (a link) is neither followed nor taken.
    if (!left) left = !platform::create_new_file(request);
    if (left && !fs::exists(request, ec)) return Answer::Raised;
    // A launcher on its way out lets go of the lock before it stops taking requests.
    if (try_claim()) {
      fs::remove(request, ec);
      return Answer::Claimed;
    }
    if (deadline.hasExpired()) return Answer::Unanswered;
    sleep_within(deadline);
  }
}

void LauncherInstance::release() {
  if (watcher_) {
    delete watcher_;
    watcher_ = nullptr;
  }
  if (lock_) lock_->release();
  lock_.reset();
}

}  // namespace tarvsd
