// The launcher's entry point.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/app_environment.h"
#include "core/log.h"
#include "core/startup.h"
#include "game/warband_discovery.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"

int main(int argc, char** argv) {
  using namespace tarvsd;
  auto exe = platform::executable_path();
  if (exe.empty() && argc > 0) exe = std::filesystem::absolute(argv[0]);
  const StartupResult started = prepare_run(exe);
  if (!started.ok) {
    std::fprintf(stderr, "%s\n", started.message.c_str());
    return 1;
  }
  // Until the window exists, the run stops after what it would show first: the game found.
  auto found = detect_warband_path();
  trace(found ? "Warband: " + u8str(*found) : std::string("Warband not found."));
  std::fflush(stdout);
  return 0;
}
