#pragma once
// The official servers as ready-made favourites records: one table for the seeding at Play,
// one for the player's "Fix Server List" action. A record is laid out as the game stores it:
// address length and text, six words (a column value, the port, a column value, 0, 0, a
// column value), server name, module "Native", map and game type strings, then the tail.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvsd {

struct FavServerSpec {
  std::uint32_t port;
  std::uint32_t word4, word12, word24;  // the words at 4+A, 12+A and 24+A
  const char* sname;
  const char* map;
  const char* gt;
  std::vector<std::uint32_t> tail;
};

inline constexpr std::array<std::uint32_t, 7> OFFICIAL_PORTS = {7440, 7450, 7460, 7470, 7480, 7490, 7510};
inline constexpr const char* FAV_MODULE = "Native";

// Used at Play, in ascending port order.
extern const std::array<FavServerSpec, 7> TARVSD_FAV_DONORS;
// Used by the player's action, in this order (ascending ports).
extern const std::array<FavServerSpec, 7> FAVSEED_RECORDS;

// The record's bytes for the servers' address `ip`. Throws std::invalid_argument when `ip`
// is not a dotted quad of 7 to 15 characters (such a record could never be read back).
std::string build_fav_record(const std::string& ip, const FavServerSpec& server);

}  // namespace tarvsd
