#pragma once
// New launcher builds for the self-update tests: shell scripts that, once started, say their
// window is up the way the launcher does (the old build's note renamed) or do not.
#include <string>

#include "core/single_instance.h"

namespace tarvsd::test {

// A build that says it came up (when `comes_up`), then runs `then` ("exit 0", "sleep 30").
// `extra` lines go first (a mark where it started).
std::string stand_in_build(const InstanceNames& names, bool comes_up, const std::string& then = "exit 0",
                           const std::string& extra = "");

}  // namespace tarvsd::test
