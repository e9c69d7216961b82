/*
 * Runs one detached thread for each source started and lets the calling thread pick the answer.
 * Caller and threads share a Round: a thread stores its outcome under the mutex and signals, and
 * the caller looks through the whole list from the top after each wake-up. Nothing joins the
 * threads, so the shared_ptr each one holds keeps the Round alive after the call has returned.
 */
#include "net/sources_in_order.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/environment.h"

namespace tarvsd {
namespace {

enum class Asked { NotYet, Asking, Answered, Failed };

// Shared with the threads, which may outlive the call.
struct Round {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Asked> sources;
  std::stop_source stop;
  std::function<bool(std::size_t, std::stop_token)> ask;
};

// Called with the mutex held, so the new thread cannot store its outcome before the caller waits
// or returns.
void start(const std::shared_ptr<Round>& round, std::size_t i) {
  round->sources[i] = Asked::Asking;
  try {
    std::thread([round, i] {
      platform::set_thread_name("tarvsd-source");
      bool answered = false;
      // An exception leaving a thread would end the process; one from `ask` counts as a failure
      // instead.
      try {
        answered = round->ask(i, round->stop.get_token());
      } catch (...) {
      }
      {
        std::lock_guard lock(round->mutex);
        round->sources[i] = answered ? Asked::Answered : Asked::Failed;
      }
      round->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    round->sources[i] = Asked::Failed;  // no thread to be had: this source is not asked
  }
}

}  // namespace

std::optional<std::size_t> ask_sources_in_order(std::size_t count,
                                                std::function<bool(std::size_t, std::stop_token)> ask,
                                                std::chrono::milliseconds head_start,
                                                std::optional<std::chrono::steady_clock::time_point> deadline) {
  using Clock = std::chrono::steady_clock;
  if (count == 0) return std::nullopt;
  auto round = std::make_shared<Round>();
  round->sources.assign(count, Asked::NotYet);
  round->ask = std::move(ask);
  // Declared after `round`, so it unlocks before this call's reference to the mutex goes.
  std::unique_lock lock(round->mutex);
  auto choose = [&](std::optional<std::size_t> chosen) {
    round->stop.request_stop();
    return chosen;
  };
  std::size_t started = 0;
  Clock::time_point last_start{};
  for (;;) {
    std::size_t first = 0;  // the most preferred source that has not failed
    while (first < count && round->sources[first] == Asked::Failed) ++first;
    if (first == count) return choose(std::nullopt);
    if (round->sources[first] == Asked::Answered) return choose(first);
    const auto now = Clock::now();
    if (deadline && now >= *deadline) {
      // Those still asking have run out of time: the best answer in hand, if any.
      for (std::size_t i = first; i < count; ++i)
        if (round->sources[i] == Asked::Answered) return choose(i);
      return choose(std::nullopt);
    }
    // With a head start of 2 s, source 0 starts at 0 s. If it fails at 1 s, `first` and `started`
    // are both 1 and source 1 starts at once; a silent source 1 brings in source 2 at 3 s.
    if (started < count && (first >= started || now >= last_start + head_start)) {
      start(round, started++);
      last_start = now;
      continue;
    }
    auto wake = Clock::time_point::max();
    if (started < count) wake = last_start + head_start;
    if (deadline) wake = std::min(wake, *deadline);
    if (wake == Clock::time_point::max()) round->changed.wait(lock);
    else round->changed.wait_until(lock, wake);
  }
}

}  // namespace tarvsd
