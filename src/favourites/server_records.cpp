/*
 * Holds the two tables of official servers and turns an entry into the bytes of a favourites
 * record. The tables carry what differs between servers, while the address comes from the caller
 * and the module name from FAV_MODULE. The bytes have to satisfy parse_record_view in the profiles
 * reader, so field order, string limits and address form must stay in step with it.
 */
#include "favourites/server_records.h"

#include <stdexcept>

#include "favourites/profiles_file.h"

namespace tarvsd {

// clang-format off
const std::array<FavServerSpec, 7> TARVSD_FAV_DONORS = {{
    {7440, 52, 595, 42, "Tarvesh_Battle", "Durquba", "Battle",
     {0, 250, 0, 1, 1170, 0, 0, 0, 19, 15, 19, 0, 0, 1, 1, 0, 100, 0, 1, 2, 30, 160, 1, 3, 5, 100, 100, 100}},
    {7450, 51, 574, 41, "Tarvesh_Siege", "Riverplain Castle", "Siege",
     {0, 250, 0, 1, 1170, 0, 0, 0, 19, 15, 19, 0, 0, 1, 1, 0, 100, 0, 1, 2, 30, 450, 0, 5, 5, 100, 100, 100}},
    {7460, 50, 507, 37, "Tarvesh_Deathmatch", "The Arena", "Deathmatch",
     {0, 250, 0, 1, 1170, 0, 0, 0, 16, 15, 15, 4, 0, 1, 0, 100, 0, 0, 1, 2, 30, 300, 5, 100, 100}},
    {7470, 50, 497, 42, "Tarvesh_Captain", "Field by the River", "Battle",
     {0, 16, 0, 1, 1170, 0, 0, 0, 19, 15, 15, 0, 0, 1, 0, 100, 0, 0, 1, 2, 30, 480, 1, 3, 5, 100, 100, 100}},
    {7480, 50, 584, 49, "Tarvesh_Duels", "Sarranid Town Arena", "Duel",
     {0, 100, 0, 1, 1170, 0, 0, 0, 16, 15, 15, 0, 0, 1, 0, 100, 0, 0, 1, 2, 30, 300, 5, 100, 100}},
    {7490, 51, 500, 42, "Tarvesh_Invasion", "Turin Castle", "Battle",
     {4, 100, 0, 1, 1170, 0, 0, 0, 19, 15, 15, 0, 0, 1, 0, 77, 0, 0, 0, 2, 30, 7200, 0, 300, 5, 100, 100, 100}},
    {7510, 53, 578, 41, "Tarvesh_Citadel", "Rochester Castle", "Siege",
     {0, 250, 0, 1, 1170, 0, 0, 0, 19, 15, 15, 0, 0, 1, 1, 88, 100, 0, 1, 2, 999999, 999999, 0, 3, 15, 100, 100, 100}},
}};

// The seventh tail word, 1130445172, is the bytes 74 39 61 43.
const std::array<FavServerSpec, 7> FAVSEED_RECORDS = {{
    {7440, 43, 572, 42, "Tarvesh_Battle", "Aldea Dumar", "Battle",
     {0, 250, 0, 1, 1170, 0, 1130445172, 0, 19, 15, 19, 0, 0, 1, 1, 0, 100, 0, 1, 2, 30, 160, 1, 3, 5, 100, 100, 100}},
    {7450, 43, 608, 41, "Tarvesh_Siege", "Alburq Castle", "Siege",
     {0, 250, 0, 1, 1170, 0, 1130445172, 0, 19, 15, 19, 0, 0, 1, 1, 0, 100, 0, 1, 2, 30, 450, 0, 5, 5, 100, 100, 100}},
    {7460, 43, 507, 37, "Tarvesh_Deathmatch", "The Arena", "Deathmatch",
     {0, 250, 0, 1, 1170, 0, 1130445172, 0, 16, 15, 15, 4, 0, 1, 0, 100, 0, 0, 1, 2, 30, 300, 5, 100, 100}},
    {7470, 43, 611, 42, "Tarvesh_Captain", "Legacy Plains", "Battle",
     {0, 16, 0, 1, 1170, 0, 1130445172, 0, 19, 15, 15, 0, 0, 1, 1, 0, 100, 0, 1, 2, 30, 480, 1, 3, 5, 100, 100, 100}},
    {7480, 43, 584, 49, "Tarvesh_Duels", "Sarranid Town Arena", "Duel",
     {0, 100, 0, 1, 1170, 0, 1130445172, 0, 16, 15, 15, 0, 0, 1, 0, 100, 0, 0, 1, 2, 30, 300, 5, 100, 100}},
    {7490, 43, 493, 42, "Tarvesh_Invasion", "Greystone Castle", "Battle",
     {0, 100, 0, 1, 1170, 0, 1130445172, 0, 19, 15, 15, 0, 0, 1, 0, 77, 0, 0, 0, 2, 30, 7200, 0, 300, 5, 100, 100, 100}},
    {7510, 42, 578, 41, "Tarvesh_Citadel", "Rochester Castle", "Siege",
     {0, 250, 0, 1, 1170, 0, 1130445172, 0, 19, 15, 15, 0, 0, 1, 1, 88, 100, 0, 1, 2, 999999, 999999, 0, 3, 15, 100, 100, 100}},
}};
// clang-format on

namespace {

// The length counts bytes and no terminator follows: "Native" becomes 06 00 00 00 and six letters.
void put_string(std::string& out, const std::string& s) {
  fav_append_u32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

}  // namespace

// The result is one complete record, so several can be joined end to end in front of a list. With
// a 9-character address the six words start at 13, the port is at 17 and the strings begin at 37.
std::string build_fav_record(const std::string& ip, const FavServerSpec& server) {
  // Checked before any byte is built, so a bad address gives an exception and no partial record.
  if (ip.size() < 7 || ip.size() > 15 || !fav_is_address(ip))
    throw std::invalid_argument("the official servers' address is not a dotted quad: " + ip);
  std::string out;
  put_string(out, ip);
  for (std::uint32_t w : {server.word4, server.port, server.word12, 0u, 0u, server.word24}) fav_append_u32(out, w);
  put_string(out, server.sname);
  put_string(out, FAV_MODULE);
  put_string(out, server.map);
  put_string(out, server.gt);
  // No length is stored for the tail, and it varies: 28 words for Tarvesh_Battle, 25 for
  // Tarvesh_Deathmatch. A reader finds the next record by searching from the end of the strings,
  // so a tail must stay shorter than FAV_SEARCH_SPAN, 600 bytes, or fav_walk loses the list there.
  for (std::uint32_t w : server.tail) fav_append_u32(out, w);
  return out;
}

}  // namespace tarvsd
