#pragma once
// What the newest releases are, and what is installed: the launcher manifest of the
// development channel, the fingerprint test of a patched game folder, and the patch record
// ("state.json" in the backup folder) that the patch installer leaves behind. Nothing here
// keeps state: every call reads the network or the disk afresh, from any thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/settings.h"

namespace tarvsd {

// User agents: the launcher manifest is asked for as the development launcher; the patch
// manifest and every payload as the launcher itself.
inline constexpr const char* LAUNCHER_MANIFEST_AGENT = "TarvsDDevLauncher";
inline constexpr const char* PATCH_MANIFEST_AGENT = "TarvsDrovaneLauncher";

// The launcher manifest from the first of DEV_LAUNCHER_MANIFEST_URLS that answers with a JSON
// object; each failing URL is logged. Nothing when every URL fails. Never throws.
std::optional<Json> fetch_manifest(std::chrono::milliseconds timeout = std::chrono::seconds(8));

// True when the manifest's sentinel file exists under `warband_dir` with the sentinel's
// digest (lower-case hex, compared as text).
bool installed_patch_matches(const std::filesystem::path& warband_dir, const Json& manifest);

// (backup folder, patch record) of a game folder.
std::pair<std::filesystem::path, std::filesystem::path> patch_paths(const std::filesystem::path& warband_dir);

// The patch record as parsed, or nothing when it is missing, unreadable or not JSON: a patch
// counts as installed exactly when this answers.
std::optional<Json> patch_state(const std::filesystem::path& warband_dir);

}  // namespace tarvsd
