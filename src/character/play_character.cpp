/*
 * Runs the character work of a Play in order: armor server, armor pass, profile prefetch. Both
 * passes take their answers from one CharacterRequests. Each of the three steps has its own catch,
 * so a std::exception from one is logged and does not keep the next from running.
 */
#include "character/play_character.h"

#include <fmt/printf.h>

#include "character/armor_pass.h"
#include "character/armor_service.h"
#include "character/character_requests.h"
#include "character/profile_prefetch.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/settings.h"

namespace tarvsd {

void prepare_backend_character(const std::filesystem::path& warband_path) {
  // Holds nothing asked ahead, so requests go out when a pass needs them.
  CharacterRequests asked_when_needed;
  prepare_backend_character(warband_path, asked_when_needed);
}

void prepare_backend_character(const std::filesystem::path& warband_path, CharacterRequests& requests) {
  try {
    start_armor_server();
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("armor server not started: %s", repr(e)));
  }
  try {
    apply_backend_armor(warband_path, requests);
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("backend armor skipped: %s", repr(e)));
  }
  // Read again: the pass may have remembered an identity.
  const Json cfg = load_config();
  try {
    prefetch_profile_map(cfg, armor_cache(), requests);
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("profile prefetch skipped: %s", repr(e)));
  }
}

}  // namespace tarvsd
