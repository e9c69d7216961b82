/*
 * Swaps whole lines inside troops.txt text held in memory, working on byte offsets. Each patch
 * function finds a record's header, has record_lines measure the lines below it, builds new
 * inventory and stats text and splices it in with replace_range. A splice can change the length,
 * so offsets are good for one splice only and the next record is searched for in the new text. The
 * profile functions return both records changed or no content, while patch_character_troops_text
 * keeps what it has done when it stops early.
 */
#include "character/troops_patch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tarvsd {
namespace {

constexpr std::size_t INVENTORY_SLOTS = 64;
constexpr std::size_t EOL_PROBE_BYTES = 4096;

// An absent or negative item id is written as -1; 0 is kept.
long long item_or_none(const CharacterRecord& ch, const std::string& key) {
  auto it = ch.find(key);
  return it == ch.end() || it->second < 0 ? -1 : it->second;
}

// Byte offsets: header, inventory and stats are where those lines begin, stats_end is where the
// stats line's own line end begins. In "H\nI\nS\n" with header 0 they are 0, 2, 4 and 5.
struct RecordLines {
  std::size_t header = 0, inventory = 0, stats = 0, stats_end = 0;
};

// The lines of the record whose header starts at `header`; nothing when a line end is missing.
std::optional<RecordLines> record_lines(std::string_view content, std::size_t header, std::string_view eol) {
  RecordLines r;
  r.header = header;
  const std::size_t header_end = content.find(eol, header);
  if (header_end == std::string_view::npos) return std::nullopt;
  r.inventory = header_end + eol.size();
  const std::size_t inventory_end = content.find(eol, r.inventory);
  if (inventory_end == std::string_view::npos) return std::nullopt;
  r.stats = inventory_end + eol.size();
  r.stats_end = content.find(eol, r.stats);
  if (r.stats_end == std::string_view::npos) return std::nullopt;
  return r;
}

// Module files: the record whose header line starts with `marker`.
std::optional<std::size_t> header_at_line_start(std::string_view content, std::string_view marker,
                                                std::string_view eol) {
  // Searching for the line end together with the marker rules out a match in mid-line, and also
  // one at offset 0, which no line end precedes. With CR LF found at 10, the header starts at 12.
  const std::string needle = std::string(eol) + std::string(marker);
  const std::size_t at = content.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return at + eol.size();
}

std::string replace_range(std::string_view content, std::size_t from, std::size_t to, std::string_view with) {
  std::string out;
  out.reserve(content.size() + with.size());
  out.append(content.substr(0, from));
  out.append(with);
  out.append(content.substr(to));
  return out;
}

std::string module_stats(const CharacterRecord& ch, long long level) {
  return stats_line(record_field(ch, "str", 0), record_field(ch, "agi", 0), record_field(ch, "int", 4),
                    record_field(ch, "cha", 4), level);
}

}  // namespace

std::string inventory_line(const std::vector<long long>& slots, std::string_view eol) {
  std::string line = " ";
  // The line gets 64 pairs whatever the size of slots: a shorter vector is filled up with -1,
  // entries past the 64th are dropped. For {5} it begins "  5 0 -1 0", one leading blank from the
  // start value and one from the first pair.
  for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i) {
    line += ' ';
    line += std::to_string(i < slots.size() ? slots[i] : -1);
    line += " 0";
  }
  line += ' ';
  line += eol;
  return line;
}

std::string stats_line(long long str, long long agi, long long intelligence, long long cha, long long level) {
  return fmt::format("  {} {} {} {} {}", str, agi, intelligence, cha, level);
}

std::string_view detect_troops_eol(std::string_view content) {
  // substr clamps to the content's length, so short input is fine, and empty input gives LF. The
  // result views a string literal and stays valid after the content is gone.
  return content.substr(0, EOL_PROBE_BYTES).find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

TroopsEdit patch_native_profile_troops(std::string_view content, const CharacterRecord& ch) {
  constexpr std::string_view eol = "\r\n";
  auto item = [&](const char* key) {
    const long long v = ch.at(key);
    return v < 0 ? -1 : v;
  };
  // Built before the search, so a missing field throws before anything is replaced. The text ends
  // without a line end because stats_end stops short of the one in the file.
  const std::string lines =
      inventory_line({item("weapon"), -1, -1, -1, item("head"), item("body"), item("foot"), item("gloves")}, eol) +
      stats_line(ch.at("str"), ch.at("agi"), ch.at("int"), ch.at("cha"), ch.at("level"));
  std::string out(content);
  for (const char* marker : {PROFILE_TROOP_MALE, PROFILE_TROOP_FEMALE}) {
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) return {std::nullopt, TroopsFailure::MarkerMissing, marker};
    auto r = record_lines(out, at, eol);
    if (!r) return {std::nullopt, TroopsFailure::BadLayout, marker};
    out = replace_range(out, r->inventory, r->stats_end, lines);
  }
  return {std::move(out), TroopsFailure::None, ""};
}

// The position is the slot: head is always slot 4 and horse slot 8, because an absent weapon is
// written as -1 rather than left out.
std::vector<long long> module_item_slots(const CharacterRecord& ch) {
  std::vector<long long> slots;
  for (const char* key : {"weapon", "weapon2", "weapon3", "weapon4", "head", "body", "foot", "gloves", "horse"})
    slots.push_back(item_or_none(ch, key));
  return slots;
}

TroopsEdit patch_module_profile_troops(std::string_view content, const CharacterRecord& ch) {
  const std::string_view eol = detect_troops_eol(content);
  const std::string lines = inventory_line(module_item_slots(ch), eol) + module_stats(ch, record_field(ch, "level", 0));
  std::string out(content);
  for (const char* troop : {PROFILE_TROOP_MALE, PROFILE_TROOP_FEMALE}) {
    const std::string marker = std::string(troop) + " ";
    auto header = header_at_line_start(out, marker, eol);
    if (!header) return {std::nullopt, TroopsFailure::MarkerMissing, marker};
    auto r = record_lines(out, *header, eol);
    if (!r) return {std::nullopt, TroopsFailure::BadLayout, marker};
    out = replace_range(out, r->inventory, r->stats_end, lines);
  }
  return {std::move(out), TroopsFailure::None, ""};
}

CharacterTroopsEdit patch_character_troops_text(std::string_view content, const Roster& roster) {
  const std::string_view eol = detect_troops_eol(content);
  CharacterTroopsEdit edit;
  edit.content = std::string(content);
  // The level counts the whole roster, not just the troops written: 15 characters fill 11 troops,
  // each with level 15.
  const auto level = static_cast<long long>(roster.size());
  const std::size_t count = std::min(roster.size(), CHARACTER_TROOPS);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [name, ch] = roster[i];
    // The trailing blank keeps troop 1 from matching troops 10 and 11.
    const std::string marker = fmt::format("trp_quick_battle_troop_{} ", i + 1);
    auto header = header_at_line_start(edit.content, marker, eol);
    if (!header) {
      edit.stop = TroopsFailure::MarkerMissing;
      edit.marker = marker;
      break;
    }
    auto r = record_lines(edit.content, *header, eol);
    if (!r) {
      edit.stop = TroopsFailure::BadLayout;
      edit.marker = marker;
      break;
    }
    const std::size_t header_end = r->inventory - eol.size();
    std::vector<std::string> fields;
    std::string_view h = std::string_view(edit.content).substr(r->header, header_end - r->header);
    // Splitting at every single blank turns a double blank into an empty field, and the join with
    // one blank puts it back, so all fields but the two names come out unchanged.
    for (std::size_t start = 0;;) {
      const std::size_t blank = h.find(' ', start);
      fields.emplace_back(h.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
      if (blank == std::string_view::npos) break;
      start = blank + 1;
    }
    if (fields.size() < 4) break;
    fields[1] = fields[2] = troop_name_token(name);
    std::string lines = fmt::format("{}", fmt::join(fields, " "));
    lines += eol;
    lines += inventory_line(module_item_slots(ch), eol);
    lines += module_stats(ch, level);
    edit.content = replace_range(edit.content, r->header, r->stats_end, lines);
    edit.done.push_back(name);
  }
  return edit;
}

}  // namespace tarvsd
