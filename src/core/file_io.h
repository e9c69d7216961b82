#pragma once
// Whole-file reads and the launcher's one way of replacing a file: write or copy under a
// temporary name beside it, then rename over it, so a crash never leaves half a file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvsd {

// The file's bytes; nothing when it cannot be opened or read (a folder cannot be read).
std::optional<std::string> read_whole_file(const std::filesystem::path& file);
// The same, but a file that cannot be opened or read throws std::filesystem_error with the
// system's reason.
std::string read_whole_file_or_throw(const std::filesystem::path& file);

// Writes `bytes` to "<file>.tmp" and renames it over `file`. Throws std::filesystem_error;
// the temporary file is removed on failure.
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// Copies contents, permission bits and modification time, like a backup tool would.
void copy_with_times(const std::filesystem::path& from, const std::filesystem::path& to);
// The same copy, to "<target>.tmp" and renamed over `target`; on failure `target` is
// untouched and the temporary file removed.
void replace_with_copy(const std::filesystem::path& from, const std::filesystem::path& target);

}  // namespace tarvsd
