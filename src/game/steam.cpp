/*
 * Tells whether a copy depends on Steam, whether the client runs and where it is installed, and
 * waits for it to come up. Exceptions from the process probe and the registry are caught here and
 * become false or a further lookup. The wait takes its probe and stop token from the caller and
 * keeps no state between calls.
 */
#include "game/steam.h"

#include <thread>

#include "core/stoppable_sleep.h"
#include "core/timings.h"
#include "game/game_layout.h"
#include "platform/process_list.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;

bool install_needs_steam(const fs::path& warband_exe) {
  std::error_code ec;
  return !warband_exe.empty() && fs::exists(game_dir(warband_exe) / STEAM_API_DLL, ec);
}

bool copy_needs_steam_first(const GameCopy& copy) {
  return copy.kind == GameKind::Windows && install_needs_steam(copy.exe);
}

bool steam_running() {
  try {
    return platform::tasklist_has_image(STEAM_EXE);
  } catch (...) {
    return false;
  }
}

std::optional<fs::path> steam_exe_path(const platform::Registry& registry) {
  std::error_code ec;
  try {
    if (auto value = registry.read_string(platform::Hive::CurrentUser, STEAM_KEY, STEAM_EXE_VALUE)) {
      fs::path p = u8path(*value);
      if (!value->empty() && fs::is_regular_file(p, ec)) return p;
    }
  } catch (...) {
  }
  // Reached also when the registry read threw or named a missing file.
  for (const char* fixed : {"C:\\Program Files (x86)\\Steam\\steam.exe", "C:\\Program Files\\Steam\\steam.exe"}) {
    fs::path p = u8path(fixed);
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

bool wait_for_steam(const std::function<bool()>& running, const std::stop_token& stop) {
  const Timings t = timings();
  const auto deadline = std::chrono::steady_clock::now() + t.steam_wait_deadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stop.stop_requested()) return false;
    // The deadline does not cover settling: Steam seen just before it still gets the full
    // steam_settle. A stop during that pause gives false.
    if (running()) return sleep_unless_stopped(t.steam_settle, stop);
    if (!sleep_unless_stopped(t.steam_poll_interval, stop)) return false;
  }
  return false;
}

}  // namespace tarvsd
