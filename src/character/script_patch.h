#pragma once
// Byte patches of Native's compiled scripts file (Modules/Native/scripts.txt) that let the
// plain Native client show and use the items of the player's backend character. Each
// inserts a fixed run of operations into one script and raises its operation count. The
// text work here is pure, on the file's bytes, so it can be fuzzed.
//
// A script is a name line (the name, then the line's end, a blank or a tab) and a body line
// of decimal tokens: the operation count, then the operations.
#include <span>
#include <string>
#include <string_view>

#include "core/embedded_assets.h"

namespace tarvsd {

enum class PatchPlace {
  BeforeAnchor,  // before the anchor, which must follow a try_end ("3 0")
  AfterAnchor,   // right after the anchor
  EndOfBody,     // at the end of a body that ends with a try_end
};

struct ScriptPatch {
  std::string_view script;
  long long old_count;
  long long new_count;
  // The first local variable the inserted run introduces: its presence means "applied".
  std::string_view marker;
  PatchPlace place;
  std::string_view anchor;  // empty for EndOfBody
  std::string_view backup_suffix;
  std::string_view payload_file;  // under script_payloads/
};

// A: the equipment menu also lists the items the server marked available.
const ScriptPatch& equipment_menu_patch();
// B: the client handles the server's network event 49.
const ScriptPatch& event49_patch();
// C: items without a multiplayer class get one from their type at engine start.
const ScriptPatch& boot_classifier_patch();

// The run of operations a patch inserts: its data file's tokens joined by single blanks
// ("#" lines are comments). Throws std::logic_error when the build carries no such file.
std::string script_payload(const ScriptPatch& patch);
// The number of operations in a run (code, argument count, arguments); -1 when the run
// does not divide into whole operations.
long long count_operations(std::string_view run);

enum class ScriptOutcome {
  Applied,         // content holds the patched file
  AlreadyApplied,  // new count or marker found; nothing to write
  ScriptMissing,   // no name line, or it is the last line
  BodyEmpty,
  BodyMalformed,  // the first token is not an integer
  CountMismatch,  // the count is neither the old nor the new one
  AnchorMissing,
  NoTryEndBeforeAnchor,
  TailMismatch,  // the body does not end with "3 0"
};

struct ScriptEdit {
  ScriptOutcome outcome = ScriptOutcome::ScriptMissing;
  std::string content;      // the new file, for Applied
  long long body_line = 0;  // the body line's number, from 1
  long long count = 0;      // the count found
};

// Applies `patch` with the run `payload` to the file `content`. The file's line end (CR LF
// when it holds one anywhere, else LF) and every byte outside the edited line are kept.
// Anchors and markers match whole tokens only.
ScriptEdit apply_script_patch(std::string_view content, const ScriptPatch& patch, std::string_view payload);

// The generated table of the payload files.
std::span<const EmbeddedFile> script_payload_files();

}  // namespace tarvsd
