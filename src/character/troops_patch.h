#pragma once
// The profile and character troops of a troops.txt, rewritten in memory from character
// records. Every other byte of the file stays as it was. Pure functions on the file's
// bytes, so they can be fuzzed.
//
// A troop record is a header line ("<troop id> <name> <plural name> ..."), an inventory
// line of 64 (item id, 0) pairs, a stats line (strength, agility, intelligence, charisma,
// level) and further lines that are never touched.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "character/character_record.h"

namespace tarvsd {

using Roster = std::vector<std::pair<std::string, CharacterRecord>>;

inline constexpr const char* PROFILE_TROOP_MALE = "trp_multiplayer_profile_troop_male";
inline constexpr const char* PROFILE_TROOP_FEMALE = "trp_multiplayer_profile_troop_female";
inline constexpr std::size_t CHARACTER_TROOPS = 11;  // trp_quick_battle_troop_1 .. _11

enum class TroopsFailure { None, MarkerMissing, BadLayout };

struct TroopsEdit {
  std::optional<std::string> content;  // the new file; nothing when a record was not found
  TroopsFailure failure = TroopsFailure::None;
  std::string marker;  // the record that failed
};

// "  " + the 64 (item id, 0) pairs + " " + `eol`: `slots` fills the first slots, the
// rest hold -1.
std::string inventory_line(const std::vector<long long>& slots, std::string_view eol);
// "  str agi int cha level", no line end.
std::string stats_line(long long str, long long agi, long long intelligence, long long cha, long long level);

// CR LF if the first 4,096 bytes hold one, else LF.
std::string_view detect_troops_eol(std::string_view content);

// Native's file: both profile troops, found by their first occurrence anywhere, with CR LF
// lines; weapon and the four armour slots. Throws std::out_of_range when `ch` lacks one of
// weapon, head, body, foot, gloves, str, agi, int, cha, level.
TroopsEdit patch_native_profile_troops(std::string_view content, const CharacterRecord& ch);

// The module's file: both profile troops at the start of a line, with the file's line end;
// all nine item slots; missing stats default to 0, 0, 4, 4, 0.
TroopsEdit patch_module_profile_troops(std::string_view content, const CharacterRecord& ch);
// The nine slots as patch_module_profile_troops writes them.
std::vector<long long> module_item_slots(const CharacterRecord& ch);

struct CharacterTroopsEdit {
  std::string content;
  std::vector<std::string> done;  // names written, in roster order
  TroopsFailure stop = TroopsFailure::None;
  std::string marker;  // where the loop stopped
};

// Character troops 1.. of the module's file from the first 11 pairs of `roster`: both name
// fields, the item slots and the stats, with the roster's size as level. A missing record
// ends the loop; the troops before it stay written.
CharacterTroopsEdit patch_character_troops_text(std::string_view content, const Roster& roster);

}  // namespace tarvsd
