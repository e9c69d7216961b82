/*
 * Decides from the system's process list whether the game runs. The live test first looks at the
 * state of the listing: no lister means no game, and an unfinished one counts as a live game. Only
 * a finished listing is cut into rows and columns, where the image name and the memory figure
 * decide.
 */
#include "game/game_probe.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "game/game_layout.h"
#include "platform/process_list.h"

namespace tarvsd {

bool warband_running() { return platform::tasklist_has_image(WARBAND_EXE); }

namespace {

// One CSV row split at every `","`, each part without the double quotes at its ends.
std::vector<std::string_view> csv_parts(std::string_view line) {
  // Splitting at the quoted separator rather than at a bare comma keeps "1,089,708 K" in one
  // column.
  std::vector<std::string_view> parts;
  for (;;) {
    const auto cut = line.find("\",\"");
    std::string_view part = line.substr(0, cut);
    while (!part.empty() && part.front() == '"') part.remove_prefix(1);
    while (!part.empty() && part.back() == '"') part.remove_suffix(1);
    parts.push_back(part);
    if (cut == std::string_view::npos) return parts;
    line.remove_prefix(cut + 3);
  }
}

// The digits of the memory column as a number, capped well above the limit.
long long memory_kb(std::string_view column) {
  long long kb = 0;
  // Grouping marks and the unit are skipped, so "1,089,708 K" gives 1089708. The early return
  // keeps a long run of digits from overflowing.
  for (char c : column) {
    if (c < '0' || c > '9') continue;
    kb = kb * 10 + (c - '0');
    if (kb > LIVE_GAME_MIN_KB * 1000) return kb;
  }
  return kb;
}

}  // namespace

bool live_game_in_csv(std::string_view csv) {
  while (!csv.empty()) {
    const auto eol = csv.find('\n');
    std::string_view line = csv.substr(0, eol);
    csv.remove_prefix(eol == std::string_view::npos ? csv.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto parts = csv_parts(line);
    // Fewer than five columns cannot be a process row, for example an empty line.
    if (parts.size() < 5) continue;
    if (ascii_lower(std::string(parts.front())).find("mb_warband") == std::string::npos) continue;
    if (memory_kb(parts.back()) > LIVE_GAME_MIN_KB) return true;
  }
  return false;
}

bool warband_live(const platform::ImageListing& listing) {
  if (!listing.lister_exists) return false;
  if (!listing.finished) return true;
  return live_game_in_csv(listing.output);
}

bool warband_live() {
  try {
    return warband_live(platform::list_image_csv(WARBAND_EXE, std::chrono::seconds(10)));
  } catch (...) {
    return true;
  }
}

}  // namespace tarvsd
