/*
 * Inserts a run of operations into one script of a compiled scripts text, working on strings
 * alone. apply_script_patch walks to the script's name line, takes the next line as the body,
 * compares its leading count with the patch and places the payload where the patch says.
 * script_payload supplies that payload from the embedded files, and count_operations tells how
 * many whole operations a run holds. A refusal returns early with its outcome set and content
 * empty, so callers must look at the outcome before using content.
 */
#include "character/script_patch.h"

#include <stdexcept>
#include <vector>

#include "character/decimal.h"

namespace tarvsd {
namespace {

// The tokens are views into `text`, so its buffer must outlive them. Runs of blanks yield no empty
// tokens.
std::vector<std::string_view> split_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank_char(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank_char(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

std::string join_tokens(const std::vector<std::string_view>& tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) out += ' ';
    out += tokens[i];
  }
  return out;
}

// The first occurrence of `needle` standing as whole tokens: blank or the line's end on
// both sides, so "46" never matches the start of "4612".
std::size_t find_whole(std::string_view line, std::string_view needle) {
  if (needle.empty()) return std::string_view::npos;
  // Resumes one character further, not after the match, so a rejected hit cannot hide an
  // overlapping one.
  for (std::size_t at = line.find(needle); at != std::string_view::npos; at = line.find(needle, at + 1)) {
    const std::size_t end = at + needle.size();
    const bool open = at == 0 || is_blank_char(line[at - 1]);
    const bool close = end == line.size() || is_blank_char(line[end]);
    if (open && close) return at;
  }
  return std::string_view::npos;
}

bool is_name_line(std::string_view line, std::string_view script) {
  // substr stops at the line's end, so a line shorter than the name simply compares unequal. The
  // test after it keeps "game_start" from matching a longer name that begins the same way.
  if (line.substr(0, script.size()) != script) return false;
  return line.size() == script.size() || line[script.size()] == ' ' || line[script.size()] == '\t';
}

// The counts differ by the operations the payload must hold: 111 - 97 = 14. Local n is written as
// 1224979098644774912 + n, so this marker is local 32. The anchor is compared as text, so its
// single blanks must match the file's.
const ScriptPatch EQUIPMENT_MENU{"multiplayer_display_available_items_for_troop_and_item_classes", 97, 111,
                                 "1224979098644774944", PatchPlace::BeforeAnchor,
                                 // store_add: local 12 = local 8 + 46
                                 "2120 3 1224979098644774924 1224979098644774920 46", ".bak-tdx", "equipment_menu.txt"};

// 1465 - 1450 = 15 operations. The anchor spans two operations, so the payload runs after both
// parameters are in locals 0 and 1.
const ScriptPatch EVENT49{"game_receive_network_message", 1450, 1465, "1224979098644775004", PatchPlace::AfterAnchor,
                          // store_script_param: local 0 = parameter 1, local 1 = parameter 2
                          "23 2 1224979098644774912 1 23 2 1224979098644774913 2", ".bak-tdx-e49", "event49.txt"};

// 732 - 675 = 57 operations, added after the last one; the marker is local 100.
const ScriptPatch BOOT_CLASSIFIER{"game_start",          675, 732,           "1224979098644775012",
                                  PatchPlace::EndOfBody, "",  ".bak-tdx-v4", "boot_classifier.txt"};

}  // namespace

const ScriptPatch& equipment_menu_patch() { return EQUIPMENT_MENU; }
const ScriptPatch& event49_patch() { return EVENT49; }
const ScriptPatch& boot_classifier_patch() { return BOOT_CLASSIFIER; }

std::string script_payload(const ScriptPatch& patch) {
  for (const EmbeddedFile& f : script_payload_files()) {
    if (f.path != patch.payload_file) continue;
    std::string run;
    std::string_view rest = f.bytes;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      // Without the npos test, nl + 1 would wrap to 0 and the last line would be read again
      // without end.
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (!trim_blank(line).empty() && trim_blank(line).front() == '#') continue;
      for (std::string_view token : split_tokens(line)) {
        if (!run.empty()) run += ' ';
        run += token;
      }
    }
    return run;
  }
  throw std::logic_error("no script payload " + std::string(patch.payload_file));
}

// Jumps from code to code by the argument counts. For "2120 3 1 2 46 3 0" the index goes 0, 5, 7
// and the result is 2. "23 2 1" jumps to 4 with only 3 tokens, hence -1. An empty run gives 0.
long long count_operations(std::string_view run) {
  const auto tokens = split_tokens(run);
  long long ops = 0;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (i + 1 >= tokens.size()) return -1;
    const auto argc = parse_decimal(tokens[i + 1]);
    if (!parse_decimal(tokens[i]) || !argc || *argc < 0) return -1;
    i += 2 + static_cast<std::size_t>(*argc);
    ++ops;
  }
  return i == tokens.size() ? ops : -1;
}

ScriptEdit apply_script_patch(std::string_view content, const ScriptPatch& patch, std::string_view payload) {
  const std::string_view eol = content.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  ScriptEdit edit;

  // Find the name line; the body is the line after it.
  std::size_t line_start = 0;
  long long line_no = 1;
  std::size_t body_start = std::string_view::npos;
  for (;;) {
    const std::size_t line_end = content.find(eol, line_start);
    const std::string_view line =
        content.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
    if (is_name_line(line, patch.script)) {
      // A name line without a line end leaves body_start at npos, reported as ScriptMissing. One
      // whose line end closes the file gets an empty body instead, reported as BodyEmpty.
      if (line_end != std::string_view::npos) body_start = line_end + eol.size();
      break;
    }
    if (line_end == std::string_view::npos) break;
    line_start = line_end + eol.size();
    ++line_no;
  }
  if (body_start == std::string_view::npos) return edit;  // ScriptMissing
  edit.body_line = line_no + 1;
  const std::size_t body_end_found = content.find(eol, body_start);
  const std::size_t body_end = body_end_found == std::string_view::npos ? content.size() : body_end_found;
  const std::string_view body = content.substr(body_start, body_end - body_start);

  const auto tokens = split_tokens(body);
  if (tokens.empty()) {
    edit.outcome = ScriptOutcome::BodyEmpty;
    return edit;
  }
  const auto count = parse_decimal(tokens[0]);
  if (!count) {
    edit.outcome = ScriptOutcome::BodyMalformed;
    return edit;
  }
  edit.count = *count;
  // Must precede the old-count test, or a patched body would be reported as a mismatch. The marker
  // also recognises a patched body whose count is neither of the two known values.
  if (*count == patch.new_count || find_whole(body, patch.marker) != std::string_view::npos) {
    edit.outcome = ScriptOutcome::AlreadyApplied;
    return edit;
  }
  if (*count != patch.old_count) {
    edit.outcome = ScriptOutcome::CountMismatch;
    return edit;
  }

  const std::string new_count = std::to_string(patch.new_count);
  std::string new_body;
  switch (patch.place) {
    case PatchPlace::BeforeAnchor: {
      const std::size_t at = find_whole(body, patch.anchor);
      if (at == std::string_view::npos) {
        edit.outcome = ScriptOutcome::AnchorMissing;
        return edit;
      }
      auto before = split_tokens(body.substr(0, at));
      // A try_end is code 3 with 0 arguments. Three tokens are the least possible: the operation
      // count, then "3 0".
      if (before.size() < 3 || before[before.size() - 2] != "3" || before.back() != "0") {
        edit.outcome = ScriptOutcome::NoTryEndBeforeAnchor;
        return edit;
      }
      before[0] = new_count;
      // Text before the anchor is rejoined with single blanks; what follows the anchor is copied
      // as it stands.
      new_body = join_tokens(before) + " " + std::string(payload) + " " + std::string(patch.anchor) +
                 std::string(body.substr(at + patch.anchor.size()));
      break;
    }
    case PatchPlace::AfterAnchor: {
      const std::size_t at = find_whole(body, patch.anchor);
      if (at == std::string_view::npos) {
        edit.outcome = ScriptOutcome::AnchorMissing;
        return edit;
      }
      auto head = split_tokens(body.substr(0, at + patch.anchor.size()));
      // Token 0 is the operation count: it was just found equal to old_count, 1450, while the
      // anchor starts with 23, so the anchor cannot begin the body.
      head[0] = new_count;
      new_body = join_tokens(head) + " " + std::string(payload) + std::string(body.substr(at + patch.anchor.size()));
      break;
    }
    case PatchPlace::EndOfBody: {
      auto all = tokens;
      if (all.size() < 2 || all[all.size() - 2] != "3" || all.back() != "0") {
        edit.outcome = ScriptOutcome::TailMismatch;
        return edit;
      }
      all[0] = new_count;
      // Joining the tokens drops blanks at the end of the body, so exactly one blank precedes the
      // payload.
      new_body = join_tokens(all) + " " + std::string(payload);
      break;
    }
  }
  edit.outcome = ScriptOutcome::Applied;
  edit.content.reserve(content.size() + new_body.size());
  // Copies up to the body, then the new body, then the rest from the old line end on, so the other
  // lines keep their bytes.
  edit.content.append(content.substr(0, body_start));
  edit.content.append(new_body);
  edit.content.append(content.substr(body_end));
  return edit;
}

}  // namespace tarvsd
