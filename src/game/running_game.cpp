/*
 * Gives a started game one interface for polling, waiting and ending it, with two sources behind
 * it. ChildGame asks the process handle it was given and can report an exit code; FollowedGame
 * searches the process list for the game, then watches the id it found. A followed game moves
 * forward inside poll() alone, and both waits are loops around poll() paced by poll_interval(). A
 * followed game that nobody polls therefore stays unseen, even past its deadline.
 */
#include "game/running_game.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/timings.h"

namespace tarvsd {

namespace {

using Clock = std::chrono::steady_clock;

class ChildGame : public RunningGame {
 public:
  explicit ChildGame(std::shared_ptr<platform::Process> process) : process_(std::move(process)) {}
  long pid() const override { return process_->pid(); }
  bool appeared() const override { return true; }
  std::optional<GameExit> poll() override {
    if (auto code = process_->poll()) return GameExit{*code};
    return std::nullopt;
  }
  void terminate() override { process_->terminate(); }

 protected:
  std::chrono::milliseconds poll_interval() const override { return std::chrono::milliseconds(10); }

 private:
  std::shared_ptr<platform::Process> process_;
};

class FollowedGame : public RunningGame {
 public:
  FollowedGame(GameCopy copy, ProcessProbe probe)
      : copy_(std::move(copy)), probe_(std::move(probe)), deadline_(Clock::now() + timings().game_appear_deadline) {}

  long pid() const override { return pid_.load(); }
  bool appeared() const override { return appeared_.load(); }

  std::optional<GameExit> poll() override {
    // Guards ended_ and the step from searching to following. terminate() calls poll(), so it must
    // not hold this lock itself.
    std::lock_guard lock(mutex_);
    if (ended_) return GameExit{};
    if (!appeared_) {
      if (auto found = find_game_process(copy_, probe_)) {
        // The id is stored before the flag, so a thread that reads appeared_ as true also finds
        // the id.
        pid_ = *found;
        appeared_ = true;
        return std::nullopt;
      }
      if (Clock::now() >= deadline_) ended_ = true;
    } else {
      const auto list = probe_.list();
      const long pid = pid_.load();
      // Both id and identity must match: the system may hand the id of an ended game to another
      // program.
      ended_ = std::none_of(list.begin(), list.end(), [&](const platform::RunningProcess& p) {
        return p.pid == pid && is_game_process(copy_, p, probe_);
      });
    }
    return ended_ ? std::optional<GameExit>(GameExit{}) : std::nullopt;
  }

  void terminate() override {
    if (appeared_ && !poll()) platform::terminate_process(pid_);
  }

 protected:
  std::chrono::milliseconds poll_interval() const override { return timings().game_follow_interval; }

 private:
  const GameCopy copy_;
  const ProcessProbe probe_;
  const Clock::time_point deadline_;
  std::mutex mutex_;
  std::atomic<long> pid_{0};
  std::atomic<bool> appeared_{false};
  bool ended_ = false;
};

}  // namespace

std::optional<GameExit> RunningGame::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto end = poll()) return end;
    if (Clock::now() >= deadline) return std::nullopt;
    // duration_cast cuts fractions, so 0.4 ms left would give a sleep of 0 ms and a busy loop; the
    // added millisecond prevents that.
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        poll_interval(),
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) + std::chrono::milliseconds(1)));
  }
}

GameExit RunningGame::wait() {
  for (;;) {
    if (auto end = poll()) return *end;
    std::this_thread::sleep_for(poll_interval());
  }
}

std::shared_ptr<RunningGame> child_game(std::shared_ptr<platform::Process> process) {
  return std::make_shared<ChildGame>(std::move(process));
}

std::shared_ptr<RunningGame> followed_game(GameCopy copy, ProcessProbe probe) {
  return std::make_shared<FollowedGame>(std::move(copy), std::move(probe));
}

}  // namespace tarvsd
