#pragma once
// What the presence component reads from the system: the clock, the process list, where
// the game's log may be, and the console. Tests replace them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvsd {

// The fixed places of the game's log on a Steam install.
extern const std::vector<std::filesystem::path> RGL_LOG_CANDIDATES;

// Seconds since the Unix epoch, with fractions.
double wall_clock_seconds();

struct PresenceSources {
  std::function<double()> now;
  std::function<std::vector<std::string>()> process_names;
  std::vector<std::filesystem::path> rgl_log_candidates;
  // The game the launcher finds by itself when no game path is saved (discovery's best copy).
  std::function<std::optional<std::filesystem::path>()> discover_game;
  // A console line without its "[tarvsd-presence] " tag.
  std::function<void(const std::string&)> trace;

  static PresenceSources system();
};

}  // namespace tarvsd
