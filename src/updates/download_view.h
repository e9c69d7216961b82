#pragma once
// The download view, without the window: its fixed texts and the patch status line.
// The window shows patch_status_now() at once whenever the view opens, the re-check link is
// clicked or a task ends, then runs check_patch_status() on the background job
// "tarvsd-patch-status" and writes its answer into the line on the event loop.
#include <filesystem>
#include <optional>
#include <string>

#include "core/settings.h"

namespace tarvsd {

inline constexpr const char* DOWNLOAD_VIEW_TITLE = "Download Files";

struct PatchCard {
  const char* tag;  // canvas tag of the card
  const char* title;
  const char* subtitle;
  bool include_reshade;  // what a click installs
};
inline constexpr PatchCard PATCH_CARDS[] = {
    {"card_base", "Patch my Native Files",
     "Adds the Tarvesh Drovane experience to your Native module: in-game equipment picker, backend gear, custom UI "
     "and textures.",
     false},
    {"card_reshade", "Patch + Re-shaders",
     "Everything from the Native patch, plus the official ReShade preset for richer colours and sharper battlefield "
     "visuals.",
     true},
};

inline constexpr const char* REVERT_LINK_TEXT = "Revert changes back to Native";
inline constexpr const char* RECHECK_LINK_TEXT = "Check for updates";
inline constexpr const char* BACK_LINK_TEXT = "\u2190 Back";
// The status line while the re-check link's refresh runs.
inline constexpr const char* STATUS_CHECKING_TEXT = "Checking...";

// What the view shows at once, from the patch record alone.
struct PatchStatusNow {
  std::string text;
  bool show_revert = false;  // the revert link is shown only with a record
};
PatchStatusNow patch_status_now(const std::optional<Json>& record);

// The status line once the manifest was asked for: `manifest` nothing when it could not be
// read; `fingerprint_match` the sentinel test of the game folder.
std::string patch_status_text(const std::optional<Json>& record, const std::optional<Json>& manifest,
                              bool fingerprint_match);

// Reads the patch manifest (8 s), tests the fingerprint and reads the record again, and
// returns the line's text. Never throws. Runs on a background job.
std::string check_patch_status(const std::filesystem::path& warband_dir);

}  // namespace tarvsd
