#pragma once
// The player's backend character reduced to what the game files need, and the backend's
// player line it comes from.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvsd {

// Integer fields by key: "str", "agi", "int", "cha", "level", "weapon", "weapon2",
// "weapon3", "weapon4", "head", "body", "foot", "gloves", "horse". Item ids use -1 for no
// item. Records read from the backend hold every key; a mock may leave some out.
using CharacterRecord = std::map<std::string, long long>;

// A field of `record`, or `fallback` when it is absent.
long long record_field(const CharacterRecord& record, const std::string& key, long long fallback);

// Action codes of the backend's player line.
inline constexpr long long LD_PLAYER = 2;  // a full player record
inline constexpr long long KC_PLAYER = 7;  // a guest: no record

// The fields of a load answer: the body trimmed of white space, then of double quotes at
// both ends, split at every "|", a leading empty field dropped. Nothing for an empty body.
// `body` must already be UTF-8 text.
std::optional<std::vector<std::string>> split_player_line(std::string_view body);

// The character record of a full player line (action code 2, 37 fields or more); nothing
// for a guest, a short line or another action code. Fields that are not integers count as
// 0; item ids of 0 or below become -1.
std::optional<CharacterRecord> parse_ld_player(const std::vector<std::string>& tokens);

// `name` (UTF-8) as one token for a name field of troops.txt: letters and digits of any
// script and "_" kept, everything else "_", cut to 30 characters; "Character" when empty.
std::string troop_name_token(std::string_view name);

// Values as "(a, b, c)", the form of the armor entries in trace lines.
std::string record_tuple_text(const std::vector<long long>& values);

}  // namespace tarvsd
