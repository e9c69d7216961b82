/*
 * Checks that ask_sources_in_order picks by place in the list and not by speed. run() turns a
 * table of scripted sources into a callback that sleeps in short steps and polls its stop token,
 * and counts in a shared Seen vector how often each source was asked and how often it ended on a
 * stop. One test compares the asked counts with a table of timings, the other waits for the
 * stopped counts after the choice.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "net/sources_in_order.h"

namespace tarvsd {
namespace {

using std::chrono::milliseconds;

// What a source does when asked: answers or fails after a while, or waits until it is told
// to stop.
struct Source {
  bool answers;
  int after_ms;  // -1: never ends on its own
};

// Atomic because the second test reads stopped after run() has returned, when a source may still
// be counting.
struct Seen {
  std::atomic<int> asked{0};
  std::atomic<int> stopped{0};
};

std::optional<std::size_t> run(const std::vector<Source>& sources, milliseconds head_start,
                               std::optional<milliseconds> deadline, const std::shared_ptr<std::vector<Seen>>& seen) {
  // The source list is copied and the counters are held by shared_ptr, so a call that outlives
  // run() still has both.
  auto ask = [sources, seen](std::size_t i, std::stop_token stop) {
    ++(*seen)[i].asked;
    const auto until = std::chrono::steady_clock::now() + milliseconds(sources[i].after_ms);
    while (sources[i].after_ms < 0 || std::chrono::steady_clock::now() < until) {
      if (stop.stop_requested()) {
        ++(*seen)[i].stopped;
        return false;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    return sources[i].answers;
  };
  std::optional<std::chrono::steady_clock::time_point> end;
  if (deadline) end = std::chrono::steady_clock::now() + *deadline;
  return ask_sources_in_order(sources.size(), ask, head_start, end);
}

TEST(SourcesInOrderTest, TheAnswerFollowsTheOrderWhoeverAnswersFirst) {
  struct Case {
    const char* name;
    std::vector<Source> sources;
    milliseconds head_start;
    std::optional<milliseconds> deadline;
    std::optional<std::size_t> chosen;
    std::vector<int> asked;  // how often each source was asked
  };
  // With a head start of 5000 ms, a later source asked in a row without a deadline was started by
  // the failure before it, not by the timer.
  const Case cases[] = {
      {"the first answers later than the second", {{true, 300}, {true, 0}}, milliseconds(0), {}, 0, {1, 1}},
      {"the first answers within its head start", {{true, 50}, {true, 0}}, milliseconds(5000), {}, 0, {1, 0}},
      {"the first fails: the next is asked at once",
       {{false, 0}, {true, 0}, {true, 0}},
       milliseconds(5000),
       {},
       1,
       {1, 1, 0}},
      {"every one fails", {{false, 0}, {false, 20}}, milliseconds(5000), {}, std::nullopt, {1, 1}},
      {"the first stalls: at the deadline the second's answer",
       {{true, -1}, {true, 0}},
       milliseconds(100),
       milliseconds(400),
       1,
       {1, 1}},
      {"all stall: nothing by the deadline",
       {{true, -1}, {true, -1}},
       milliseconds(100),
       milliseconds(300),
       std::nullopt,
       {1, 1}},
  };
  for (const Case& c : cases) {
    auto seen = std::make_shared<std::vector<Seen>>(c.sources.size());
    EXPECT_EQ(run(c.sources, c.head_start, c.deadline, seen), c.chosen) << c.name;
    for (std::size_t i = 0; i < c.asked.size(); ++i)
      EXPECT_EQ((*seen)[i].asked.load(), c.asked[i]) << c.name << " " << i;
  }
}

TEST(SourcesInOrderTest, SourcesStillAskingAreToldToStopOnceTheAnswerIsChosen) {
  auto seen = std::make_shared<std::vector<Seen>>(3);
  EXPECT_EQ(run({{true, -1}, {true, 0}, {true, -1}}, milliseconds(0), milliseconds(200), seen), 1u);
  for (int i : {0, 2}) {
    // A source notices the stop at its next poll, about 5 ms later, so this waits up to 200 x 5 ms
    // = 1 s.
    for (int k = 0; k < 200 && (*seen)[i].stopped.load() == 0; ++k) std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ((*seen)[i].stopped.load(), 1) << i;
  }
}

}  // namespace
}  // namespace tarvsd
