// The game's troops.txt and scripts.txt as the player's disk holds them, rewritten for the
// player's character: every patch applied twice must give what it gave once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "character/script_patch.h"
#include "character/troops_patch.h"
#include "fuzz_check.h"

namespace {

tarvsd::CharacterRecord sample_character() {
  return {{"str", 12},     {"agi", 9},      {"int", 4},      {"cha", 5},      {"level", 20},
          {"weapon", 401}, {"weapon2", -1}, {"weapon3", 77}, {"weapon4", -1}, {"head", 210},
          {"body", 305},   {"foot", 111},   {"gloves", -1},  {"horse", 12}};
}

// Where the patch finds a record: the first `marker` anywhere, or only right after a line
// end; and where the record (its header and the two lines after it) ends.
struct Span {
  std::size_t from = std::string_view::npos, to = std::string_view::npos;
};
Span record_span(std::string_view d, const std::string& marker, std::string_view eol, bool at_line_start) {
  const std::string needle = at_line_start ? std::string(eol) + marker : marker;
  std::size_t at = d.find(needle);
  if (at == std::string_view::npos) return {};
  if (at_line_start) at += eol.size();
  std::size_t end = at;
  for (int line = 0; line < 3 && end != std::string_view::npos; ++line) {
    end = d.find(eol, end);
    if (end != std::string_view::npos) end += eol.size();
  }
  return {at, end == std::string_view::npos ? d.size() : end};
}

// Records that overlap are rewritten into each other, so a second pass cannot give the same
// file; such files are left out of the idempotence checks.
bool records_apart(std::string_view d, const std::vector<std::string>& markers, std::string_view eol,
                   bool at_line_start) {
  std::vector<Span> spans;
  for (const auto& m : markers) spans.push_back(record_span(d, m, eol, at_line_start));
  for (const Span& a : spans)
    for (const Span& b : spans)
      if (&a != &b && a.from != std::string_view::npos && b.from != std::string_view::npos && a.from <= b.from &&
          b.from < a.to)
        return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const std::string_view d(reinterpret_cast<const char*>(data), size);
  static const CharacterRecord ch = sample_character();
  static const Roster roster{{"Aldric", ch}, {"Berit", ch}, {"Corvin", ch}};

  if (auto once_patched = patch_native_profile_troops(d, ch).content;
      once_patched && records_apart(d, {PROFILE_TROOP_MALE, PROFILE_TROOP_FEMALE}, "\r\n", false))
    FUZZ_CHECK(patch_native_profile_troops(*once_patched, ch).content == *once_patched);
  if (auto once_patched = patch_module_profile_troops(d, ch).content;
      once_patched && records_apart(d, {std::string(PROFILE_TROOP_MALE) + " ", std::string(PROFILE_TROOP_FEMALE) + " "},
                                    detect_troops_eol(d), true))
    FUZZ_CHECK(patch_module_profile_troops(*once_patched, ch).content == *once_patched);
  const CharacterTroopsEdit characters = patch_character_troops_text(d, roster);
  FUZZ_CHECK(characters.done.size() <= roster.size());
  const std::vector<std::string> character_markers{"trp_quick_battle_troop_1 ", "trp_quick_battle_troop_2 ",
                                                   "trp_quick_battle_troop_3 "};
  if (!characters.done.empty() && records_apart(d, character_markers, detect_troops_eol(d), true)) {
    const CharacterTroopsEdit again = patch_character_troops_text(characters.content, roster);
    FUZZ_CHECK(again.content == characters.content);
  }

  for (const ScriptPatch* patch : {&equipment_menu_patch(), &event49_patch(), &boot_classifier_patch()}) {
    static_cast<void>(count_operations(d));
    const std::string payload = script_payload(*patch);
    const ScriptEdit edit = apply_script_patch(d, *patch, payload);
    if (edit.outcome == ScriptOutcome::Applied) {
      FUZZ_CHECK(edit.content != d);
      FUZZ_CHECK(apply_script_patch(edit.content, *patch, payload).outcome == ScriptOutcome::AlreadyApplied);
    }
  }
  return 0;
}
