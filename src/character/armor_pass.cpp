/*
 * Finds the character to show for the player and writes it into the game's files. Identities come
 * from the settings and the game's log; their GUIDs are first asked for a whole roster, then each
 * identity for a single character, and last the mock character of the settings is used. The result
 * goes to the troops patches, and the scripts patches follow only when no patch is installed.
 * Settings are read before a troops file is touched, so a value of the wrong type throws with
 * those files unpatched.
 */
#include "character/armor_pass.h"

#include <fmt/printf.h>

#include <algorithm>
#include <stdexcept>

#include "character/backend_character.h"
#include "character/decimal.h"
#include "character/remember_identity.h"
#include "character/script_files.h"
#include "character/troops_files.h"
#include "core/app_environment.h"
#include "core/log.h"
#include "core/repr.h"
#include "game/game_copy.h"
#include "game/game_layout.h"
#include "patch/release_manifest.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

// Caps the names asked for, not the records gained: with 14 names, of which two among the first 11
// fail to load, the roster has 9 entries.
constexpr std::size_t ROSTER_MAX = 11;

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += repr(items[i]);
  }
  return out + "]";
}

}  // namespace

std::string setting_text(const Json& cfg, const char* key) {
  auto it = cfg.find(key);
  if (it == cfg.end() || it->is_null()) return "";
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " is not text");
  return std::string(trim_blank(it->get_ref<const std::string&>()));
}

std::vector<Identity> armor_candidates(const Json& cfg, const LogIdentity& log_identity) {
  const std::string name = setting_text(cfg, "tarvsd_character");
  const std::string guid = setting_text(cfg, "tarvsd_guid");
  const Identity seen{setting_text(cfg, "tarvsd_seen_name"), setting_text(cfg, "tarvsd_seen_guid")};
  std::vector<Identity> out;
  // Keeps the first place of a repeated identity. Name and GUID are compared together, so a name
  // with its GUID and the same name alone both stay.
  auto add = [&](const Identity& id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  if (!name.empty() && !guid.empty()) add({name, guid});
  if (!name.empty()) add({name, ""});
  if (!seen.first.empty() && !seen.second.empty()) add(seen);
  if (log_identity.name && log_identity.guid) add({*log_identity.name, *log_identity.guid});
  return out;
}

// An empty tarvsd_mock object still yields a character, made of the defaults, and so still leads
// to the troops patches; {"str": 12} changes only str.
std::optional<CharacterRecord> armor_pass_mock(const Json& cfg) {
  auto it = cfg.find("tarvsd_mock");
  if (it == cfg.end() || !it->is_object()) return std::nullopt;
  const Json& mock = *it;
  CharacterRecord ch;
  const std::pair<const char*, long long> fields[] = {{"str", 0},     {"agi", 0},    {"int", 4},   {"cha", 4},
                                                      {"level", 0},   {"head", -1},  {"body", -1}, {"foot", -1},
                                                      {"gloves", -1}, {"weapon", -1}};
  for (const auto& [key, fallback] : fields) {
    auto m = mock.find(key);
    ch[key] = m == mock.end() ? fallback : json_to_int(*m, std::string("tarvsd_mock.") + key);
  }
  return ch;
}

void apply_backend_armor(const fs::path& warband_path) {
  const fs::path settings_file = app_environment().settings_path();
  const Json cfg = load_config_file(settings_file);
  const fs::path dir = game_dir(warband_path);

  const LogIdentity log_identity = identity_from_rgl_log(rgl_log_file(describe_game_copy(warband_path)));
  const std::vector<Identity> candidates = armor_candidates(cfg, log_identity);
  const Identity seen{setting_text(cfg, "tarvsd_seen_name"), setting_text(cfg, "tarvsd_seen_guid")};
  const bool log_complete = log_identity.name && log_identity.guid;

  std::optional<CharacterRecord> character;
  Roster roster;

  // The account's whole roster, from the first GUID that has one.
  std::vector<std::string> guids;
  // Candidates often share a GUID; each distinct one is asked once for its names, in candidate
  // order. Identities without a GUID are left to the single lookups below.
  for (const auto& [name, guid] : candidates)
    if (!guid.empty() && std::find(guids.begin(), guids.end(), guid) == guids.end()) guids.push_back(guid);
  for (const std::string& guid : guids) {
    const std::vector<std::string> names = fetch_character_names(guid);
    if (names.empty()) continue;
    for (std::size_t i = 0; i < names.size() && i < ROSTER_MAX; ++i) {
      auto tokens = fetch_backend_character(names[i], guid);
      if (!tokens) continue;
      if (auto record = parse_ld_player(*tokens)) roster.emplace_back(names[i], std::move(*record));
    }
    // Names came but no record could be read: go on to the next GUID.
    if (roster.empty()) continue;
    // The first loaded character stands for the account, and its level is replaced by the roster's
    // size: three loaded records give level 3, whatever the backend sent.
    character = roster.front().second;
    (*character)["level"] = static_cast<long long>(roster.size());
    std::vector<std::string> roster_names;
    for (const auto& entry : roster) roster_names.push_back(entry.first);
    trace("backend roster for guid=" + repr(guid) + ": " + quoted_list(roster_names) +
          " (first = " + repr(roster.front().first) + ")");
    // Skipped when the settings already hold this pair. Once remembered, it comes back as the
    // "seen" candidate of a later run.
    if (Identity{roster.front().first, guid} != seen) remember_identity(settings_file, roster.front().first, guid);
    break;
  }

  // One character, by each candidate in turn.
  if (!character) {
    // Reached when no GUID gave a roster; `roster` is then empty. This is also where a configured
    // name without a GUID gets its try.
    for (const Identity& candidate : candidates) {
      auto tokens = fetch_backend_character(candidate.first, candidate.second);
      if (!tokens) continue;
      if (auto record = parse_ld_player(*tokens)) {
        character = std::move(record);
        trace(fmt::sprintf("backend loaded %s with guid=%s", repr(candidate.first), repr(candidate.second)));
        // Only a pair equal to the log's complete identity is remembered here, and only when it
        // differs from the one already stored; a name tried without a GUID is not.
        if (log_complete && candidate == Identity{*log_identity.name, *log_identity.guid} && candidate != seen)
          remember_identity(settings_file, candidate.first, candidate.second);
        break;
      }
      // A reply that does not parse as a player is traced by its first five tokens at most, and
      // the next candidate is tried.
      const std::vector<std::string> head(tokens->begin(), tokens->begin() + std::min<std::size_t>(5, tokens->size()));
      trace(
          fmt::sprintf("backend guest response for %s with guid=%s: ", repr(candidate.first), repr(candidate.second)) +
          quoted_list(head));
    }
  }

  if (!character) {
    character = armor_pass_mock(cfg);
    if (character) trace("using mock character from launcher_config.json");
  }

  if (character) {
    // Outside the try blocks on purpose of order: a failure here leaves the function and skips
    // every later step, whereas a failure in either module patch is logged and the pass goes on.
    patch_native_troops(dir, *character);
    try {
      patch_module_troops(dir, *character);
    } catch (const std::exception& e) {
      log_line(fmt::sprintf("module troops patch failed: %s", repr(e)));
    }
    try {
      patch_module_character_troops(dir, roster);
    } catch (const std::exception& e) {
      log_line(fmt::sprintf("module character troops patch failed: %s", repr(e)));
    }
  } else {
    trace("no character config found - vanilla mannequin will show");
  }

  // The troops patches above have run by now; an installed patch skips only the three scripts
  // patches below. A missing or falsy state lets them run.
  if (auto state = patch_state(dir); state && json_truthy(*state)) {
    trace("patch installed - skipping legacy scripts.txt byte-patches");
    return;
  }
  patch_native_scripts(dir);
  patch_native_scripts_event49(dir);
  patch_native_scripts_boot_classifier(dir);
}

}  // namespace tarvsd
