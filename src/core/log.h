#pragma once
// The diagnostic log (tarvsd_launcher_log.txt in the user settings folder) and the console
// trace. Both are callable from any thread and never throw.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarvsd {

inline constexpr std::uintmax_t LOG_MAX_BYTES = 1048576;

// Appends "[YYYY-MM-DD HH:MM:SS] message\n". A log larger than LOG_MAX_BYTES is moved to
// previous_log_file (replacing the one there) and a new log begins; failures are swallowed:
// the entry is lost.
void log_line(std::string_view message);
// The same, to an explicit file (the presence sidecar and tests).
void append_log_entry(const std::filesystem::path& log_file, std::string_view message);

// Where the log before the current one is kept: "tarvsd_launcher_log.old.txt" beside it.
std::filesystem::path previous_log_file(const std::filesystem::path& log_file);

// "[tarvsd] message" / "[tarvsd-presence] message" on standard output.
void trace(std::string_view message);
void trace_presence(std::string_view message);

}  // namespace tarvsd
