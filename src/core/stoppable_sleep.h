#pragma once
// Sleeping that a stop ends at once. The token is looked at in short slices instead of
// through a stop callback: in the Windows build a std::stop_callback that ran on another
// thread is waited for through libstdc++'s atomic wait, which can miss its wake-up there
// and never return (scripts/check-waits.sh).
#include <chrono>
#include <stop_token>

namespace tarvsd {

// Sleeps `span`, or less when `stop` is asked for first. False when it was.
bool sleep_unless_stopped(std::chrono::milliseconds span, const std::stop_token& stop);

}  // namespace tarvsd
