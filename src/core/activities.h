#pragma once
// The register of the long actions that run (Play, the module install and repair, the
// shader pack, the patch tasks, the self-update, diagnostics). It decides what may start
// beside what, keeps each one's stop, and is what Cancel and the end of the launcher talk to.
//
//   Activities::Started s = activities.try_start(ActivityKind::ModuleInstall, [job] { job.stop(); });
//   if (!s) return show(s.refusal);          // why it may not start now, for the status line
//   activity_ = std::move(s.activity);       // ends when dropped or end() is called
//   run_job(..., [lease = activity_.lease()] { ... });   // the end of the launcher waits for it
//
// An activity runs from try_start until its owner ends it. Work it hands to another thread
// holds a lease: the launcher's end waits until the activities have ended and every lease
// is gone, so no thread is still writing when the process ends. Thread-safe; the stops run
// on the thread that asks for them (the window's).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvsd {

enum class ActivityKind {
  Play,           // a Play click, from its checks to the end of the game
  ModuleInstall,  // the module's download and install (from Play or the module link)
  ModuleRepair,   // the module's files checked and mended
  Shaders,        // the shader pack's install or removal
  PatchInstall,   // the Native patch from the download view, or its automatic update
  PatchRevert,    // the Native patch taken out again
  SelfUpdate,     // the launcher's own new build
  Diagnostics,    // the diagnostic files gathered for the player to send
};

// "Play", "module install", ... for the log.
const char* activity_name(ActivityKind kind);

// Why `kind` may not start while `running` runs; empty when the two go together. Installs
// (module, shaders, patch, self-update) never run two at once, Play waits for all of them,
// and nothing runs twice; diagnostics only read and go beside anything else.
std::string activity_refusal(ActivityKind kind, ActivityKind running);

// What closing the window asks while `kind` runs; empty for what ends without asking (Play:
// a game that runs is left alone).
std::string activity_close_question(ActivityKind kind);

class Activities {
  struct State;
  struct Entry;

 public:
  // Kept by a thread that works for an activity; the launcher's end waits until it is gone.
  using Lease = std::shared_ptr<void>;

  // One running activity. Move-only; it ends when dropped or ended.
  class Activity {
   public:
    Activity() = default;
    Activity(Activity&&) noexcept = default;
    Activity& operator=(Activity&& other) noexcept;
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;
    ~Activity() { end(); }

    explicit operator bool() const { return entry_ != nullptr; }
    ActivityKind kind() const;
    // The stop may be set once the work has been started (its job handle is known then).
    void set_stop(std::function<void()> stop) const;
    // Whether the player may stop it now (Cancel is offered); an install that has begun to
    // write files no longer can. It is stopped at the launcher's end all the same.
    void set_cancellable(bool cancellable) const;
    // Replaces the close question of its kind.
    void set_close_question(std::string question) const;
    Lease lease() const;
    void end();

   private:
    friend class Activities;
    Activity(std::shared_ptr<State> state, std::shared_ptr<Entry> entry)
        : state_(std::move(state)), entry_(std::move(entry)) {}
    std::shared_ptr<State> state_;
    std::shared_ptr<Entry> entry_;
  };

  struct Started {
    Activity activity;    // empty when refused
    std::string refusal;  // why not, for the status line
    explicit operator bool() const { return static_cast<bool>(activity); }
  };

  // What a Cancel offer shows: the latest running activity that the player may stop.
  struct Cancellable {
    std::uint64_t id = 0;  // 0: none
    ActivityKind kind = ActivityKind::Play;
  };

  Activities();
  ~Activities();
  Activities(const Activities&) = delete;
  Activities& operator=(const Activities&) = delete;

  // Starts `kind` unless something that runs refuses it.
  Started try_start(ActivityKind kind, std::function<void()> stop = {});
  // Why `kind` may not start now; empty when it may.
  std::string refusal(ActivityKind kind) const;
  bool running(ActivityKind kind) const;
  // Nothing runs (leases aside).
  bool none_running() const;
  // Nothing runs and no lease is held.
  bool idle() const;

  // The question closing the window asks now, from the latest activity that has one; empty
  // when it may close without asking.
  std::string close_question() const;
  // The latest running activity the player may stop, if any.
  Cancellable cancellable() const;
  // Stops that one (when it still runs and may be stopped).
  void cancel(std::uint64_t id);
  // Asks every running activity to stop (the launcher ends).
  void stop_all();
  // Blocks until idle or `timeout` has passed; true when idle. Not on the thread whose
  // events end the activities.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  // Called after every start, end, new stop and change of what may be cancelled, on the
  // thread that made it (leases do not call it). One listener.
  void on_change(std::function<void()> listener);

 private:
  std::shared_ptr<State> state_;
};

using Activity = Activities::Activity;

}  // namespace tarvsd
