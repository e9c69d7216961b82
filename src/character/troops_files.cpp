/*
 * Puts backend characters into the troops.txt of two modules. Each public function locates the
 * file, reads it whole, has a text function compute the new content and replaces the file in one
 * write; true means that write succeeded. patch_native_troops works on the Native module, while
 * the other two edit the same DROVANE_MODULE file and read it afresh, so the edit of one is the
 * input of the next. A false result means this call did not replace the file.
 */
#include "character/troops_files.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <fmt/ranges.h>

#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "game/game_layout.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

fs::path troops_file(const fs::path& warband_dir, const char* module) {
  return warband_dir / MODULES_DIR / u8path(module) / TROOPS_TXT;
}

bool file_exists(const fs::path& file) {
  // The error_code form does not throw: a check that fails counts as a missing file.
  std::error_code ec;
  return fs::exists(file, ec);
}

}  // namespace

bool patch_native_troops(const fs::path& warband_dir, const CharacterRecord& ch) {
  const fs::path file = troops_file(warband_dir, NATIVE_MODULE);
  const std::string path = u8str(file);
  if (!file_exists(file)) {
    trace(fmt::sprintf("troops.txt not found at %s", path));
    return false;
  }
  // Outside the try block: a read error reaches the caller as an exception, whereas a write error
  // below is logged and gives false.
  const std::string content = read_whole_file_or_throw(file);
  const TroopsEdit edit = patch_native_profile_troops(content, ch);
  // Empty content means the text could not be edited; returning here leaves the file untouched.
  if (!edit.content) {
    // A record cut short is left alone without a word; only a missing troop is reported.
    if (edit.failure == TroopsFailure::MarkerMissing) trace(fmt::sprintf("marker not found: %s", edit.marker));
    return false;
  }
  try {
    write_file_atomically(file, *edit.content);
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("native troops patch skipped (%s): %s", path, e.what()));
    return false;
  }
  trace(fmt::sprintf("patched troops.txt: head=%s body=%s foot=%s gloves=%s weapon=%s STR=%s",
                     std::to_string(ch.at("head")), std::to_string(ch.at("body")), std::to_string(ch.at("foot")),
                     std::to_string(ch.at("gloves")), std::to_string(ch.at("weapon")), std::to_string(ch.at("str"))));
  return true;
}

bool patch_module_troops(const fs::path& warband_dir, const CharacterRecord& ch) {
  const fs::path file = troops_file(warband_dir, DROVANE_MODULE);
  const std::string path = u8str(file);
  if (!file_exists(file)) {
    log_line(fmt::sprintf("module troops patch skipped: %s missing", path));
    return false;
  }
  std::string content;
  try {
    content = read_whole_file_or_throw(file);
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("module troops patch skipped (read %s): %s", path, e.what()));
    return false;
  }
  const TroopsEdit edit = patch_module_profile_troops(content, ch);
  if (!edit.content) {
    if (edit.failure == TroopsFailure::MarkerMissing)
      log_line(fmt::sprintf("module troops patch: marker %s not found", repr(edit.marker)));
    else log_line(fmt::sprintf("module troops patch: unexpected layout after %s", repr(edit.marker)));
    return false;
  }
  try {
    write_file_atomically(file, *edit.content);
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("module troops patch skipped (%s): %s", path, e.what()));
    return false;
  }
  // The slots are computed again only for the log. Their order is four weapons, head, body, foot,
  // gloves, horse, and the format string relies on it.
  const auto s = module_item_slots(ch);
  log_line(fmt::format("patched module troops.txt: weapons={}/{}/{}/{} head={} body={} foot={} gloves={} horse={}",
                       s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]));
  return true;
}

bool patch_module_character_troops(const fs::path& warband_dir, const Roster& roster) {
  const fs::path file = troops_file(warband_dir, DROVANE_MODULE);
  const std::string path = u8str(file);
  // An empty roster returns before the disk is touched. Neither case is logged, unlike the missing
  // file in patch_module_troops.
  if (roster.empty() || !file_exists(file)) return false;
  std::string content;
  try {
    content = read_whole_file_or_throw(file);
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("module character troops read failed: %s", e.what()));
    return false;
  }
  // `stop` and `done` are judged separately: a stop is logged but does not end the call. If `done`
  // names two entries and a stop is set as well, the log gets the stop, the content is still
  // written and the result is true.
  const CharacterTroopsEdit edit = patch_character_troops_text(content, roster);
  if (edit.stop == TroopsFailure::MarkerMissing)
    log_line(fmt::sprintf("module character troops: marker %s not found", repr(edit.marker)));
  else if (edit.stop == TroopsFailure::BadLayout)
    log_line(fmt::sprintf("module character troops: unexpected layout at %s", repr(edit.marker)));
  // With no entry done there is nothing to store, so the file is not rewritten.
  if (edit.done.empty()) return false;
  try {
    write_file_atomically(file, edit.content);
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("module character troops patch skipped (%s): %s", path, e.what()));
    return false;
  }
  log_line(fmt::format("patched module character troops: {}", fmt::join(edit.done, ", ")));
  return true;
}

}  // namespace tarvsd
