/*
 * Keeps the list of running activities in one State that the register, its Activity handles and
 * their leases share through shared_ptr. try_start tests the new kind against the running entries
 * and adds it under the same lock; the handle it returns removes the entry again in end(). Changes
 * are made under the mutex, and the listener and the stops are called after it is released, so
 * both may call back in. For shutdown, stop_all asks the activities to stop and wait_idle waits
 * until entries and leases are gone.
 */
#include "core/activities.h"

#include <algorithm>
#include <utility>

#include "core/log.h"

namespace tarvsd {

namespace {

bool is_install(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::ModuleInstall:
    case ActivityKind::ModuleRepair:
    case ActivityKind::Shaders:
    case ActivityKind::PatchInstall:
    case ActivityKind::PatchRevert:
    case ActivityKind::SelfUpdate:
      return true;
    case ActivityKind::Play:
    case ActivityKind::Diagnostics:
      return false;
  }
  return false;
}

// What the status line says when Play or an install has to wait for `running`.
std::string wait_text(ActivityKind running) {
  switch (running) {
    case ActivityKind::Play:
      return "Wait until Warband has started or Play has finished.";
    case ActivityKind::ModuleInstall:
      return "Wait until the module download has finished.";
    case ActivityKind::ModuleRepair:
      return "Wait until the module repair has finished.";
    case ActivityKind::Shaders:
      return "Wait until the shaders have finished.";
    case ActivityKind::PatchInstall:
      return "Wait until the patch install has finished.";
    case ActivityKind::PatchRevert:
      return "Wait until the patch revert has finished.";
    case ActivityKind::SelfUpdate:
      return "Wait until the launcher update has finished.";
    case ActivityKind::Diagnostics:
      return "Wait until the diagnostic files are ready.";
  }
  return {};
}

}  // namespace

const char* activity_name(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::Play:
      return "Play";
    case ActivityKind::ModuleInstall:
      return "module install";
    case ActivityKind::ModuleRepair:
      return "module repair";
    case ActivityKind::Shaders:
      return "shaders";
    case ActivityKind::PatchInstall:
      return "patch install";
    case ActivityKind::PatchRevert:
      return "patch revert";
    case ActivityKind::SelfUpdate:
      return "self-update";
    case ActivityKind::Diagnostics:
      return "diagnostics";
  }
  return "?";
}

// The rule is not symmetric: a SelfUpdate may start while Play runs, but Play has to wait while a
// SelfUpdate runs.
std::string activity_refusal(ActivityKind kind, ActivityKind running) {
  // Tested first, so that a second Diagnostics is refused before the next line lets diagnostics
  // run beside the rest.
  if (kind == running) return wait_text(running);
  if (kind == ActivityKind::Diagnostics || running == ActivityKind::Diagnostics) return {};
  // Play reads and writes the game's files and the module; so does every install.
  if (kind == ActivityKind::Play && is_install(running)) return wait_text(running);
  if (is_install(kind) && is_install(running)) return wait_text(running);
  // Nothing may change the module or the game's files under a Play on its way to the game.
  // The self-update alone replaces only the launcher's file.
  if (is_install(kind) && kind != ActivityKind::SelfUpdate && running == ActivityKind::Play) return wait_text(running);
  return {};
}

std::string activity_close_question(ActivityKind kind) {
  switch (kind) {
    case ActivityKind::Play:
      return {};
    case ActivityKind::ModuleInstall:
    case ActivityKind::Shaders:
    case ActivityKind::PatchInstall:
    case ActivityKind::SelfUpdate:
      return "A download is running. Stop it and quit?";
    case ActivityKind::ModuleRepair:
      return "A module repair is running. Stop it and quit?";
    case ActivityKind::PatchRevert:
      return {};  // not stopped half-way: closing waits for it
    case ActivityKind::Diagnostics:
      return "The diagnostic files are being gathered. Stop it and quit?";
  }
  return {};
}

// Owned by both the register's list and the handle. id and kind are set before the entry is listed
// and stay fixed, so kind() reads without the lock; the other fields change under State::mutex.
struct Activities::Entry {
  std::uint64_t id = 0;
  ActivityKind kind = ActivityKind::Play;
  std::function<void()> stop;
  bool cancellable = true;
  std::string close_question;
};

struct Activities::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::shared_ptr<Entry>> running;  // in the order they started
  long leases = 0;
  // Starts at 1, because Cancellable uses 0 for none.
  std::uint64_t next_id = 1;
  std::function<void()> listener;

  bool idle_locked() const { return running.empty() && leases == 0; }

  // Must be called with the mutex free. The listener is copied under the lock and called outside
  // it, so it may query the register without a deadlock.
  void notify() {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex);
      call = listener;
    }
    changed.notify_all();
    if (call) call();
  }
};

Activities::Activities() : state_(std::make_shared<State>()) {}

Activities::~Activities() {
  std::lock_guard lock(state_->mutex);
  state_->listener = nullptr;  // handles that outlive the register tell no one
}

Activity& Activity::operator=(Activity&& other) noexcept {
  // The activity held so far ends before the new one is taken over. On self-assignment end() would
  // drop the very activity being moved.
  if (this != &other) {
    end();
    state_ = std::move(other.state_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

ActivityKind Activity::kind() const { return entry_ ? entry_->kind : ActivityKind::Play; }

void Activity::set_stop(std::function<void()> stop) const {
  if (!entry_) return;
  {
    std::lock_guard lock(state_->mutex);
    entry_->stop = std::move(stop);
  }
  state_->notify();  // whether Cancel is offered may have changed
}

void Activity::set_cancellable(bool cancellable) const {
  if (!entry_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (entry_->cancellable == cancellable) return;
    entry_->cancellable = cancellable;
  }
  state_->notify();
}

// No notify here: the question is read only when close_question() is called.
void Activity::set_close_question(std::string question) const {
  if (!entry_) return;
  std::lock_guard lock(state_->mutex);
  entry_->close_question = std::move(question);
}

// Each call counts one lease, and copies share it: a lease copied to three threads counts 1 until
// the last copy is gone. The pointer is null and only its deleter matters, which shared_ptr runs
// for null too, so a held lease still tests false. An ended activity gives an empty one that
// counts nothing.
Activities::Lease Activity::lease() const {
  if (!entry_) return nullptr;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->leases;
  }
  // The state outlives the register for a lease that a detached thread drops late.
  return Lease(static_cast<void*>(nullptr), [state = state_](void*) {
    {
      std::lock_guard lock(state->mutex);
      --state->leases;
    }
    state->changed.notify_all();
  });
}

void Activity::end() {
  if (!entry_) return;
  // Both members are emptied first, so a second end(), even one from the listener, returns at
  // once, and the locals keep the state alive until notify() is done. Leases still held go on
  // counting.
  const auto entry = std::move(entry_);
  const auto state = std::move(state_);
  {
    std::lock_guard lock(state->mutex);
    std::erase(state->running, entry);
  }
  state->notify();
}

Activities::Started Activities::try_start(ActivityKind kind, std::function<void()> stop) {
  std::shared_ptr<Entry> entry;
  {
    // Check and insertion share one lock, so two threads cannot both start kinds that exclude each
    // other. The answer of refusal() can be outdated by the time it is used.
    std::lock_guard lock(state_->mutex);
    for (const auto& other : state_->running) {
      if (std::string why = activity_refusal(kind, other->kind); !why.empty()) {
        log_line(std::string("activity refused: ") + activity_name(kind) + " while " + activity_name(other->kind) +
                 " runs");
        return {{}, why};
      }
    }
    entry = std::make_shared<Entry>();
    entry->id = state_->next_id++;
    entry->kind = kind;
    entry->stop = std::move(stop);
    entry->close_question = activity_close_question(kind);
    state_->running.push_back(entry);
  }
  state_->notify();
  return {Activity(state_, std::move(entry)), {}};
}

std::string Activities::refusal(ActivityKind kind) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& other : state_->running)
    if (std::string why = activity_refusal(kind, other->kind); !why.empty()) return why;
  return {};
}

bool Activities::running(ActivityKind kind) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->running.begin(), state_->running.end(),
                     [kind](const auto& entry) { return entry->kind == kind; });
}

bool Activities::none_running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running.empty();
}

bool Activities::idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle_locked();
}

std::string Activities::close_question() const {
  std::lock_guard lock(state_->mutex);
  // Latest first, passing over empty questions: with Diagnostics started before Play, Play has
  // none by default and the diagnostics question is asked.
  for (auto it = state_->running.rbegin(); it != state_->running.rend(); ++it)
    if (!(*it)->close_question.empty()) return (*it)->close_question;
  return {};
}

Activities::Cancellable Activities::cancellable() const {
  std::lock_guard lock(state_->mutex);
  // An activity without a stop is not offered, even though its cancellable flag starts as true;
  // set_stop makes it eligible.
  for (auto it = state_->running.rbegin(); it != state_->running.rend(); ++it)
    if ((*it)->cancellable && (*it)->stop) return {(*it)->id, (*it)->kind};
  return {};
}

// Ids are not reused, so a late Cancel for an activity that has ended finds no entry. The stop is
// copied and run unlocked because it may end the activity, which takes the same mutex.
void Activities::cancel(std::uint64_t id) {
  std::function<void()> stop;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->running)
      if (entry->id == id && entry->cancellable) stop = entry->stop;
  }
  if (stop) stop();
}

void Activities::stop_all() {
  // A snapshot taken regardless of cancellable. The entries stay listed until their owners end
  // them.
  std::vector<std::pair<ActivityKind, std::function<void()>>> stops;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->running) stops.emplace_back(entry->kind, entry->stop);
  }
  // The latest first: a download Play handed its click to stops before anything it waits on.
  for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
    log_line(std::string("stopping ") + activity_name(it->first));
    if (!it->second) continue;
    // A stop that throws a std::exception must not keep the remaining ones from running.
    try {
      it->second();
    } catch (const std::exception& e) {
      log_line(std::string("stopping ") + activity_name(it->first) + " failed: " + e.what());
    }
  }
}

bool Activities::wait_idle(std::chrono::milliseconds timeout) const {
  // wait_for gives up the mutex while it sleeps, so end() and dropped leases can get in, and it
  // tests the condition again after a wake-up. An idle register returns true at once, whatever the
  // timeout.
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [this] { return state_->idle_locked(); });
}

void Activities::on_change(std::function<void()> listener) {
  std::lock_guard lock(state_->mutex);
  state_->listener = std::move(listener);
}

}  // namespace tarvsd
