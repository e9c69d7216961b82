/*
 * Fills PresenceSources with the real clock, process list, log places, game discovery and trace
 * output. Nothing is read while system() runs: the functions are stored and do their work when the
 * presence component calls them.
 */
#include "presence/presence_sources.h"

#include <chrono>

#include "core/log.h"
#include "game/warband_discovery.h"
#include "platform/process_list.h"
#include "platform/utf8_path.h"

namespace tarvsd {

const std::vector<std::filesystem::path> RGL_LOG_CANDIDATES = {
    u8path("C:\\SteamLibrary\\steamapps\\common\\MountBlade Warband\\rgl_log.txt"),
    u8path("C:\\Program Files (x86)\\Steam\\steamapps\\common\\MountBlade Warband\\rgl_log.txt"),
    u8path("C:\\Program Files\\Steam\\steamapps\\common\\MountBlade Warband\\rgl_log.txt"),
};

// The system clock follows changes to the computer's time, so two readings can differ by more or
// less than the time passed.
double wall_clock_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

PresenceSources PresenceSources::system() {
  PresenceSources s;
  s.now = wall_clock_seconds;
  s.process_names = platform::running_process_names;
  s.rgl_log_candidates = RGL_LOG_CANDIDATES;
  s.discover_game = []() -> std::optional<std::filesystem::path> {
    // A discovery that throws counts as no game found, so the caller has only one empty case to
    // handle.
    try {
      const auto installs = all_warband_installs(system_sources());
      if (!installs.empty()) return installs.front();
    } catch (...) {
    }
    return std::nullopt;
  };
  s.trace = [](const std::string& line) { trace_presence(line); };
  return s;
}

}  // namespace tarvsd
