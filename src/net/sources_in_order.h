#pragma once
// Several sources of one answer, asked side by side while their order of preference holds:
// the first is asked at once, each next one when every one before it has failed or the
// last one started has not answered within a head start. The answer is the first source's
// in order that answered; a source still asking when the deadline comes counts as failed.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>

namespace tarvsd {

// `ask(i, stop)` asks source i on a thread of its own and returns whether it answered; it
// keeps the answer itself, in something it shares (it may still run after the call has
// returned). Once the answer is chosen the sources still asking are told to stop. Returns
// the chosen source, or nothing when none answered in time.
std::optional<std::size_t> ask_sources_in_order(std::size_t count,
                                                std::function<bool(std::size_t source, std::stop_token stop)> ask,
                                                std::chrono::milliseconds head_start,
                                                std::optional<std::chrono::steady_clock::time_point> deadline = {});

}  // namespace tarvsd
