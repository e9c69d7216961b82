#pragma once
// The armor pass that runs before every game start: find the player's identity and backend
// character, dress the troops files in it and, while the modification's patch is not
// installed, patch Native's scripts file. Requests are synchronous: run it on a worker
// thread, never on the window's.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "character/character_record.h"
#include "character/rgl_log_identity.h"
#include "core/settings.h"

namespace tarvsd {

class CharacterRequests;

// The roster is the account's first characters, at most this many.
inline constexpr std::size_t ROSTER_MAX = 11;

// (character name, GUID); either may be empty.
using Identity = std::pair<std::string, std::string>;

// A settings value read as trimmed text: empty when missing or null. Throws
// std::invalid_argument when it is not text.
std::string setting_text(const Json& cfg, const char* key);

// The identities to try, in order, without duplicates: the configured name with the
// configured GUID, the configured name alone, the remembered identity, the identity of the
// game's log (the last two only when complete). Throws std::invalid_argument for settings
// of the wrong type.
std::vector<Identity> armor_candidates(const Json& cfg, const LogIdentity& log_identity);

// The mock character of the settings, when tarvsd_mock is an object; members converted to
// integers with the pass's defaults (str 0, agi 0, int 4, cha 4, level 0, equipment -1).
// Throws std::invalid_argument for a member that is not a number.
std::optional<CharacterRecord> armor_pass_mock(const Json& cfg);

// The whole pass for the game executable `warband_path`. Reads the settings file afresh.
// Throws on settings of the wrong type and on a Native troops file that cannot be read;
// the caller logs that as "backend armor skipped: ..." and goes on. Backend answers come
// through `requests` (asked ahead, or asked when needed).
void apply_backend_armor(const std::filesystem::path& warband_path, CharacterRequests& requests);
void apply_backend_armor(const std::filesystem::path& warband_path);

}  // namespace tarvsd
