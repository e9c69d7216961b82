/*
 * Keeps armor entries by profile index behind one mutex and formats an entry as answer or trace
 * text; each access takes the lock by itself, so clearing and refilling is not one atomic step.
 */
#include "character/armor_cache.h"

#include "character/character_record.h"

namespace tarvsd {

void ArmorCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void ArmorCache::store(long long profile_idx, const ArmorEntry& entry) {
  std::lock_guard lock(mutex_);
  entries_[profile_idx] = entry;
}

// Returns a copy made under the lock, so a later clear() or store() cannot change it. With 0 and 2
// stored, index 5 gets the entry of 0.
ArmorEntry ArmorCache::lookup(long long profile_idx) const {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(profile_idx); it != entries_.end()) return it->second;
  if (auto it = entries_.find(0); it != entries_.end()) return it->second;
  return DEFAULT_ARMOR_ENTRY;
}

ArmorCache& armor_cache() {
  static ArmorCache cache;
  return cache;
}

std::string armor_entry_text(const ArmorEntry& entry) {
  std::string out;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (i) out += '|';
    out += std::to_string(entry[i]);
  }
  return out;
}

std::string armor_entry_tuple(const ArmorEntry& entry) {
  return record_tuple_text(std::vector<long long>(entry.begin(), entry.end()));
}

}  // namespace tarvsd
