/*
 * Carries the script patches from memory to disk. Each public function pairs a patch description
 * with a Which value and hands both to apply, which reads scripts.txt, has apply_script_patch
 * compute the new text, stores a backup and then replaces the file. Which affects the messages and
 * whether a case is reported, not how the text is edited. The patches share the file but no state
 * in memory: each call reads it afresh, so a later patch builds on what an earlier one wrote.
 */
#include "character/script_files.h"

#include <fmt/printf.h>

#include "character/script_patch.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/repr.h"
#include "game/game_layout.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

enum class Which { EquipmentMenu, Event49, BootClassifier };

fs::path scripts_file(const fs::path& warband_dir) { return warband_dir / MODULES_DIR / NATIVE_MODULE / SCRIPTS_TXT; }

// The console line of a patch that was not applied; patch A reports more cases than B and C.
void report_skip(Which which, const ScriptPatch& patch, const ScriptEdit& edit) {
  const std::string line = std::to_string(edit.body_line);
  const std::string count = std::to_string(edit.count);
  const std::string expected = std::to_string(patch.old_count);
  switch (edit.outcome) {
    case ScriptOutcome::ScriptMissing:
      if (which == Which::EquipmentMenu)
        trace(fmt::sprintf("scripts.txt: script %s not found - skipping", repr(patch.script)));
      return;
    case ScriptOutcome::BodyEmpty:
      if (which == Which::EquipmentMenu) trace(fmt::sprintf("scripts.txt line %s empty - skipping", line));
      return;
    case ScriptOutcome::BodyMalformed:
      if (which == Which::EquipmentMenu) trace(fmt::sprintf("scripts.txt line %s malformed - skipping", line));
      return;
    case ScriptOutcome::CountMismatch:
      if (which == Which::EquipmentMenu)
        trace(fmt::sprintf("scripts.txt line %s opcount=%s; expected %s \u2014 file diverges from vanilla, skipping",
                           line, count, expected));
      else if (which == Which::Event49)
        trace(fmt::sprintf("scripts.txt line %s opcount=%s; expected %s \u2014 event-49 skipping", line, count,
                           expected));
      else
        trace(fmt::sprintf("scripts.txt game_start opcount=%s; expected %s \u2014 v4 boot classifier skipping", count,
                           expected));
      return;
    // EndOfBody looks for no anchor, so patch C cannot end here and the else branch is event 49
    // alone.
    case ScriptOutcome::AnchorMissing:
      if (which == Which::EquipmentMenu)
        trace(fmt::sprintf("scripts.txt line %s sort anchor missing \u2014 skipping", line));
      else trace(fmt::sprintf("scripts.txt line %s event-49 anchor missing \u2014 skipping", line));
      return;
    // Comes from BeforeAnchor, the place patch A uses, so `which` needs no test.
    case ScriptOutcome::NoTryEndBeforeAnchor:
      trace(fmt::sprintf("scripts.txt line %s preceding op != try_end \u2014 skipping", line));
      return;
    case ScriptOutcome::TailMismatch:
      trace("scripts.txt game_start anchor tail mismatch \u2014 skipping");
      return;
    // Listed to cover the whole enum: apply handles both outcomes itself before it would call
    // this.
    case ScriptOutcome::Applied:
    case ScriptOutcome::AlreadyApplied:
      return;
  }
}

void report_applied(Which which, const ScriptPatch& patch, const ScriptEdit& edit) {
  const std::string line = std::to_string(edit.body_line);
  // edit.count is the count read before the edit, so patch A logs 97 -> 111.
  const std::string from = std::to_string(edit.count);
  const std::string to = std::to_string(patch.new_count);
  if (which == Which::EquipmentMenu)
    trace(fmt::sprintf("patched scripts.txt line %s: opcount %s -> %s (backend items in equipment menu)", line, from,
                       to));
  else if (which == Which::Event49)
    trace(fmt::sprintf("patched scripts.txt line %s: opcount %s -> %s (event 49 handler for backend items)", line, from,
                       to));
  else
    trace(fmt::sprintf("patched scripts.txt game_start: opcount %s -> %s (boot itp_type -> slot 60 classifier)", from,
                       to));
}

bool apply(const fs::path& warband_dir, Which which, const ScriptPatch& patch) {
  const fs::path file = scripts_file(warband_dir);
  const std::string path = u8str(file);
  fs::path backup = file;
  // += extends the file name itself, giving scripts.txt.bak-tdx beside the original; the /
  // operator would name an entry below it. With one suffix per patch, a backup taken by B after A
  // was applied still holds A's edit.
  backup += fs::path(std::string(patch.backup_suffix));
  try {
    // With an error_code the existence checks do not throw: a check that fails counts as "not
    // there".
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      if (which == Which::EquipmentMenu) trace(fmt::sprintf("scripts.txt not found at %s", path));
      return false;
    }
    const std::string original = read_whole_file_or_throw(file);
    const ScriptEdit edit = apply_script_patch(original, patch, script_payload(patch));
    // Leaves before the backup step, so a repeated run writes nothing and an already patched file
    // is not stored as this patch's backup.
    if (edit.outcome == ScriptOutcome::AlreadyApplied) return true;
    if (edit.outcome != ScriptOutcome::Applied) {
      report_skip(which, patch, edit);
      return false;
    }
    // The backup is the file as it was just before this patch was first applied.
    if (!fs::exists(backup, ec)) {
      // The backup comes first: when it cannot be stored, the patch is given up while scripts.txt
      // is still untouched.
      try {
        write_file_atomically(backup, original);
      } catch (const std::exception& e) {
        if (which == Which::BootClassifier)
          log_line(fmt::sprintf("native scripts backup skipped (%s): %s", u8str(backup), e.what()));
        else log_line(fmt::sprintf("native scripts patch skipped (%s): %s", path, e.what()));
        return false;
      }
    }
    // If this throws, the backup stays, and the next attempt finds it and keeps it.
    write_file_atomically(file, edit.content);
    report_applied(which, patch, edit);
    return true;
  } catch (const std::exception& e) {
    log_line(fmt::sprintf("native scripts patch skipped (%s): %s", path, e.what()));
    return false;
  }
}

}  // namespace

bool patch_native_scripts(const fs::path& warband_dir) {
  return apply(warband_dir, Which::EquipmentMenu, equipment_menu_patch());
}

bool patch_native_scripts_event49(const fs::path& warband_dir) {
  return apply(warband_dir, Which::Event49, event49_patch());
}

bool patch_native_scripts_boot_classifier(const fs::path& warband_dir) {
  return apply(warband_dir, Which::BootClassifier, boot_classifier_patch());
}

}  // namespace tarvsd
