#pragma once
// The Native patch: zip archives laid out as they land in the game folder, installed over
// the game's own files so that the change can always be undone. Before a game file is
// replaced for the first time its original goes into the backup folder, and every path the
// patch writes is entered in the patch record (state.json) with whether a file was there
// before. The revert walks the record back to the game's own state. Both run on one
// background thread at a time, report progress through the callback and throw errors meant
// for the player.
#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "core/settings.h"
#include "net/download.h"

namespace tarvsd {

inline constexpr const char* PATCH_PART_BASE = "base";
inline constexpr const char* PATCH_PART_RESHADE = "reshade";
inline constexpr const char* PATCH_DOWNLOAD_PREFIX = "tarvsd_dl_";

// The patch manifest (a JSON object) from PATCH_MANIFEST_URL. Throws on any failure.
Json fetch_patch_manifest(std::chrono::milliseconds timeout);

// Downloads the current patch (and, when asked, the ReShade pack after it) and installs it
// into `warband_dir`, keeping the record current. A stop ends a download at once with a
// Cancelled error and leaves the game's files as the last complete part left them; an
// archive that is being unpacked is unpacked to its end.
void run_patch_install(const std::filesystem::path& warband_dir, bool include_reshade, const ProgressFn& progress,
                       const std::stop_token& stop = {});

// Puts back every original, deletes what the patch added, removes folders it left empty
// and the backup folder. Throws "Nothing to revert - no patch is installed." without a record.
void run_patch_revert(const std::filesystem::path& warband_dir, const ProgressFn& progress);

// Unpacks one archive into `warband_dir`. Paths met for the first time get their original
// backed up under `backup_root` and an entry appended to `installed` (the record's `files`);
// `record_grew` runs after that and before the first game file is written, so a record
// saved there covers every path this archive is about to touch. Entries that would land
// outside the game folder are skipped. `label` names the action in the progress text.
void install_zip(const std::filesystem::path& zip_path, const std::filesystem::path& warband_dir,
                 const std::filesystem::path& backup_root, Json& installed, const ProgressFn& progress,
                 const std::string& label, const std::function<void()>& record_grew = {});

// The record's text: keys version, reshade, files; one space per level; non-ASCII escaped.
std::string patch_record_text(const Json& version, bool reshade, const Json& files);

}  // namespace tarvsd
