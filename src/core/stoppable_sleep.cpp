/*
 * Sleeps towards a fixed steady-clock end in short slices, checking the token before each.
 */
#include "core/stoppable_sleep.h"

#include <algorithm>
#include <thread>

namespace tarvsd {

bool sleep_unless_stopped(std::chrono::milliseconds span, const std::stop_token& stop) {
  constexpr std::chrono::milliseconds SLICE{20};
  const auto end = std::chrono::steady_clock::now() + span;
  while (!stop.stop_requested()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    // With 50 ms left it sleeps about 20, 20 and 10, so the last slice does not overshoot.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, SLICE));
  }
  return false;
}

}  // namespace tarvsd
