#pragma once
// Renaming a file over another, as the launcher's self-update swaps its own executable.
// Windows lets the file of a running program be renamed (not deleted or overwritten), so
// the swap is two renames while the old program still runs.
#include <filesystem>
#include <system_error>

namespace tarvsd::platform {

// Renames `from` to `to`, replacing a file at `to`. The error is the system's; a folder at
// `to` is never replaced.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarvsd::platform
