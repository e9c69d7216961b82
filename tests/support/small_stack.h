#pragma once
// Runs work on a thread with a small stack, the size a Windows thread gets (1 MiB), so code
// that recurses too deep crashes the test here instead of passing on Linux's 8 MiB.
#include <cstddef>
#include <functional>
#include <string>

namespace tarvsd::test {

inline constexpr std::size_t WINDOWS_THREAD_STACK = 1u << 20;

// Waits for `work`; an exception it throws is thrown again here.
void run_on_small_stack(const std::function<void()>& work, std::size_t stack_bytes = WINDOWS_THREAD_STACK);

// {"a":[[[ ... 1 ... ]]]} with `levels` brackets: about 2 bytes a level.
std::string deep_json(int levels = 10000);

}  // namespace tarvsd::test
