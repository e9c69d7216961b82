#pragma once
#include "character/armor_cache.h"
#include "core/settings.h"

namespace tarvsd {

// Refills `cache` from the settings' profile_map: for every member whose key is a decimal
// profile index, the backend character of its name and guid, or the mock (tarvsd_mock,
// defaults str 18, agi 15, equipment -1) when there is none. The cache is emptied first and
// filled entry by entry. Requests are synchronous: run it on a worker thread. Throws
// std::invalid_argument for settings of the wrong type; entries stored before stay.
void prefetch_profile_map(const Json& cfg, ArmorCache& cache = armor_cache());

}  // namespace tarvsd
