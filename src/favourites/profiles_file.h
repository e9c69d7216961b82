#pragma once
// The game's profiles.dat as far as the launcher reads it: the favourite-server records of
// every multiplayer profile, found by a validated pattern search. Everything else in the file
// is opaque bytes that a rewrite keeps as they are.
//
// Encoding: unsigned 32-bit little-endian words; strings are a length word and that many
// bytes, no terminator. A server record: address length A (7..15), the dotted-quad address,
// a word, the port, four words, then server name, module, map and game type strings and a
// tail that is not interpreted.
//
// Nothing here throws for malformed data: a parse that fails gives nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_copy.h"

namespace tarvsd {

struct FavRecord {
  std::size_t start = 0;        // offset of the record
  std::size_t end_strings = 0;  // offset just after the game type string
  std::string ip;               // address as dotted-quad text
  std::uint32_t port = 0;
  std::string sname, mod, map, gt;  // server name, module, map, game type (bytes as stored)
};

struct FavProfile {
  std::string name;         // printable ASCII
  std::size_t cnt_off = 0;  // offset of the favourites count
  std::vector<FavRecord> recs;
};

// Limits of the list walk.
inline constexpr std::uint32_t FAV_MAX_LIST = 600;
inline constexpr std::size_t FAV_SEARCH_SPAN = 600;

// The copy's profiles.dat (APPDATA/Mount&Blade Warband/profiles.dat for the Windows copy);
// nothing when APPDATA is unset or empty, the copy's profiles.dat is not known (the native
// port) or the file does not exist.
std::optional<std::filesystem::path> fav_profiles_path(const GameCopy& copy = describe_game_copy({}));

// Four groups of 1 to 3 ASCII digits separated by ".", nothing else.
bool fav_is_address(std::string_view text);

// The word at offset o; 0 when it does not lie within the data.
std::uint32_t fav_u32(std::string_view d, std::size_t o);

// Appends v as a word.
void fav_append_u32(std::string& out, std::uint32_t v);

// The record that starts at offset o, or nothing.
std::optional<FavRecord> fav_parse_record(std::string_view d, std::size_t o);

// The first offset in [p, p + 600) where a record parses, or nothing.
std::optional<std::size_t> fav_next_record(std::string_view d, std::size_t p);

// The N records of the favourites list whose count stands at offset c (1 <= N <= 600), or
// nothing when there is no valid list there.
std::optional<std::vector<FavRecord>> fav_walk(std::string_view d, std::size_t c);

// Every profile whose favourites list validates, in file order. An empty list (count 0)
// cannot be validated, so such a profile is not found.
std::vector<FavProfile> fav_find_profiles(std::string_view d);

}  // namespace tarvsd
