#pragma once
// What every fuzz target shares: a check that stops the run (libFuzzer saves the input) and
// a private folder for the log (set up by fuzz_init.cpp).
#include <cstdio>
#include <cstdlib>

#include "core/app_environment.h"
#include "platform/environment.h"

#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace tarvsd::fuzz {

inline void use_private_log_folder() {
  set_app_environment(AppEnvironment::development(platform::make_private_temp_dir("tarvsd-fuzz-")));
}

}  // namespace tarvsd::fuzz
