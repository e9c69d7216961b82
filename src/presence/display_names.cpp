/*
 * Turns a raw server name into its Discord label: the table is searched first, and a name it does
 * not hold goes through the row label that the server views use.
 */
#include "presence/display_names.h"

#include "servers/server_status_view.h"

namespace tarvsd {

const std::vector<std::pair<std::string, std::string>> SERVER_DISPLAY = {
    {"Tarvesh_Battle", "Battle"},
    {"Tarvesh_Siege", "Siege"},
    {"Tarvesh_Deathmatch", "Deathmatch"},
    {"Tarvesh_Captain", "Captain"},
    {"Tarvesh_Duels", "Duels"},
    {"Tarvesh_Invasion", "Invasion"},
    {"Tarvesh_Citadel", "Citadel"},
    {"Tarvesh_Ranked_1", "Ranked 1"},
    {"Tarvesh_Ranked_2", "Ranked 2"},
    {"Tarvesh_Ranked_3", "Ranked 3"},
    {"Tarvesh_RD_1", "Ranked Duels 1"},
    {"Tarvesh_RD_2", "Ranked Duels 2"},
    {"Tarvesh_RD_3", "Ranked Duels 3"},
    {"Tarvesh_France_1", "France 1"},
    {"Unofficial_Tarvesh_1", "Unofficial 1"},
    {"Unofficial_Tarvesh_2", "Unofficial 2"},
    {"TarvsTesting", "Testing"},
};

std::string display_name(std::string_view raw) {
  // The match is exact and case-sensitive, and the first pair wins.
  for (const auto& [name, label] : SERVER_DISPLAY)
    if (name == raw) return label;
  // The row label may come out empty, and Discord should still get a word.
  std::string label = server_row_label(std::string(raw));
  return label.empty() ? "Server" : label;
}

}  // namespace tarvsd
