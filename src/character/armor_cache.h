#pragma once
// What the local armor service answers: an armor entry per multiplayer profile index.
// Shared by the service's thread and the Play flow's prefetch, under one lock.
#include <array>
#include <map>
#include <mutex>
#include <string>

namespace tarvsd {

// head, body, foot, gloves, weapon, strength, agility; item ids use -1 for no item.
using ArmorEntry = std::array<long long, 7>;
inline constexpr ArmorEntry DEFAULT_ARMOR_ENTRY = {-1, -1, -1, -1, -1, 0, 0};

class ArmorCache {
 public:
  // Empties the cache (the start of every prefetch).
  void clear();
  void store(long long profile_idx, const ArmorEntry& entry);
  // The entry of `profile_idx`, else that of index 0, else the default entry.
  ArmorEntry lookup(long long profile_idx) const;

 private:
  mutable std::mutex mutex_;
  std::map<long long, ArmorEntry> entries_;
};

// The cache of this launcher run.
ArmorCache& armor_cache();

// "a|b|c|d|e|f|g", the service's answer.
std::string armor_entry_text(const ArmorEntry& entry);
// "(a, b, c, d, e, f, g)", the form of trace lines.
std::string armor_entry_tuple(const ArmorEntry& entry);

}  // namespace tarvsd
