#pragma once
#include <string>
#include <utility>
#include <vector>

#include "character/armor_cache.h"
#include "core/settings.h"

namespace tarvsd {

class CharacterRequests;

// Refills `cache` from the settings' profile_map: for every member whose key is a decimal
// profile index, the backend character of its name and guid, or the mock (tarvsd_mock,
// defaults str 18, agi 15, equipment -1) when there is none. The cache is emptied first and
// filled entry by entry. Requests are synchronous: run it on a worker thread. Throws
// std::invalid_argument for settings of the wrong type; entries stored before stay.
void prefetch_profile_map(const Json& cfg, ArmorCache& cache = armor_cache());
// The same with the backend's answers through `requests` (asked ahead, or when needed).
void prefetch_profile_map(const Json& cfg, ArmorCache& cache, CharacterRequests& requests);

// The (name, guid) of every character the prefetch will ask for with these settings, in
// its order; only those it asks whatever the answers before them. Throws
// std::invalid_argument when it would stop before asking anything.
std::vector<std::pair<std::string, std::string>> prefetch_requests(const Json& cfg);

}  // namespace tarvsd
