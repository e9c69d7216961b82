/*
 * Splits the backend's player line into fields and reduces a full line to the integers of a
 * CharacterRecord. split_player_line comes first; parse_ld_player then reads fixed positions of
 * its result, so the split must keep empty inner fields for the indexes to hold. Two text helpers
 * shape a name for troops.txt and values for trace lines.
 */
#include "character/character_record.h"

#include <re2/re2.h>

#include "character/decimal.h"
#include "core/utf8_lossy.h"

namespace tarvsd {
namespace {

// The highest index read below is 28 + 8 = 36, so 37 fields keep each access in range.
constexpr std::size_t LD_PLAYER_MIN_FIELDS = 37;
constexpr std::size_t TROOP_NAME_MAX = 30;

long long item_slot(const std::string& field) {
  const long long v = decimal_or_zero(field);
  return v <= 0 ? -1 : v;
}

}  // namespace

long long record_field(const CharacterRecord& record, const std::string& key, long long fallback) {
  auto it = record.find(key);
  return it == record.end() ? fallback : it->second;
}

std::optional<std::vector<std::string>> split_player_line(std::string_view body) {
  body = trim_blank(body);
  while (!body.empty() && body.front() == '"') body.remove_prefix(1);
  while (!body.empty() && body.back() == '"') body.remove_suffix(1);
  if (body.empty()) return std::nullopt;
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = body.find('|', start);
    fields.emplace_back(body.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  // Puts the action code at index 0 whether or not the line opens with a bar: "|2|x" and "2|x"
  // both give "2" and "x".
  if (fields.front().empty()) fields.erase(fields.begin());
  return fields;
}

std::optional<CharacterRecord> parse_ld_player(const std::vector<std::string>& tokens) {
  if (tokens.size() < LD_PLAYER_MIN_FIELDS) return std::nullopt;
  if (decimal_or_zero(tokens[0]) != LD_PLAYER) return std::nullopt;
  CharacterRecord r;
  r["str"] = decimal_or_zero(tokens[8]);
  r["agi"] = decimal_or_zero(tokens[9]);
  r["int"] = 4;
  r["cha"] = 4;
  r["level"] = 0;
  const char* items[] = {"weapon", "weapon2", "weapon3", "weapon4", "head", "body", "foot", "gloves", "horse"};
  for (std::size_t i = 0; i < std::size(items); ++i) r[items[i]] = item_slot(tokens[28 + i]);
  return r;
}

std::string troop_name_token(std::string_view name) {
  std::string token = decode_utf8_lossy(name);
  // Decoded first because RE2 matches whole UTF-8 characters here; each one outside the class
  // becomes its own "_", so "a b!" gives "a_b_".
  static const RE2 other(R"([^\pL\pN_])");
  RE2::GlobalReplace(&token, other, "_");
  token = utf8_prefix(token, TROOP_NAME_MAX);
  return token.empty() ? "Character" : token;
}

std::string record_tuple_text(const std::vector<long long>& values) {
  std::string out = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(values[i]);
  }
  return out + ")";
}

}  // namespace tarvsd
