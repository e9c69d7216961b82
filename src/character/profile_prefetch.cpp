#include "character/profile_prefetch.h"

#include <fmt/printf.h>

#include <stdexcept>

#include "character/backend_character.h"
#include "character/character_record.h"
#include "character/character_requests.h"
#include "character/decimal.h"
#include "core/log.h"
#include "core/repr.h"

namespace tarvsd {
namespace {

// A settings value that may be left out: null, false, 0, "" and empty containers count as
// an empty object; any other value must be an object.
const Json& optional_object(const Json& parent, const char* key, const std::string& what) {
  static const Json empty = Json::object();
  auto it = parent.find(key);
  if (it == parent.end()) return empty;
  if (it->is_object()) return *it;
  if (!json_truthy(*it)) return empty;
  throw std::invalid_argument(what + " is not an object");
}

// A member of a profile map value as trimmed text; empty when missing or null.
std::string member_text(const Json& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return "";
  const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
  return std::string(trim_blank(text));
}

long long mock_int(const Json& mock, const char* key, long long fallback) {
  auto it = mock.find(key);
  return it == mock.end() ? fallback : json_to_int(*it, std::string("tarvsd_mock.") + key);
}

// The entry of a profile without a backend character. Read only when a profile needs it: a
// mock of the wrong type matters only then.
ArmorEntry mock_entry(const Json& cfg) {
  const Json& mock = optional_object(cfg, "tarvsd_mock", "tarvsd_mock");
  return {mock_int(mock, "head", -1),   mock_int(mock, "body", -1),   mock_int(mock, "foot", -1),
          mock_int(mock, "gloves", -1), mock_int(mock, "weapon", -1), mock_int(mock, "str", 18),
          mock_int(mock, "agi", 15)};
}

// A member of the profile map as the prefetch reads it; throws for a value that is neither
// empty nor an object.
const Json& profile_of(const Json& profiles, const std::string& key, const Json& value) {
  // An empty value (null, "", ...) stands for an empty map; any other non-map is an error.
  return value.is_object() ? value : optional_object(profiles, key.c_str(), "profile_map." + key);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> prefetch_requests(const Json& cfg) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json& profiles = optional_object(cfg, "profile_map", "profile_map");
  // With a mock that cannot be read, the first unresolved profile ends the prefetch: what
  // follows a request then depends on its answer.
  bool mock_usable = true;
  try {
    mock_entry(cfg);
  } catch (const std::exception&) {
    mock_usable = false;
  }
  for (const auto& [key, value] : profiles.items()) {
    if (!parse_decimal(key)) continue;
    const Json* profile = nullptr;
    try {
      profile = &profile_of(profiles, key, value);
    } catch (const std::exception&) {
      break;
    }
    const std::string name = member_text(*profile, "name");
    if (!name.empty()) out.emplace_back(name, member_text(*profile, "guid"));
    if (!mock_usable) break;
  }
  return out;
}

void prefetch_profile_map(const Json& cfg, ArmorCache& cache) {
  CharacterRequests asked_when_needed;
  prefetch_profile_map(cfg, cache, asked_when_needed);
}

void prefetch_profile_map(const Json& cfg, ArmorCache& cache, CharacterRequests& requests) {
  cache.clear();
  // The profiles' characters do not depend on each other: asked together.
  try {
    requests.ask_characters(prefetch_requests(cfg));
  } catch (const std::exception&) {
    // The walk below meets the same settings and throws what the caller logs.
  }
  const Json& profiles = optional_object(cfg, "profile_map", "profile_map");
  for (const auto& [key, value] : profiles.items()) {
    const auto idx = parse_decimal(key);
    if (!idx) continue;
    const std::string idx_text = std::to_string(*idx);
    const Json& profile = profile_of(profiles, key, value);
    const std::string name = member_text(profile, "name");
    const std::string guid = member_text(profile, "guid");

    std::optional<CharacterRecord> record;
    if (!name.empty())
      if (auto tokens = requests.character(name, guid)) record = parse_ld_player(*tokens);

    ArmorEntry entry;
    if (record) {
      const CharacterRecord& r = *record;
      entry = {r.at("head"), r.at("body"), r.at("foot"), r.at("gloves"), r.at("weapon"), r.at("str"), r.at("agi")};
    } else {
      trace(fmt::sprintf("prefetch idx=%s (%s) -> guest or unresolved; using mock", idx_text, repr(name)));
      entry = mock_entry(cfg);
    }
    cache.store(*idx, entry);
    trace(fmt::sprintf("prefetch idx=%s (%s) cached: %s", idx_text, repr(name), armor_entry_tuple(entry)));
  }
}

}  // namespace tarvsd
