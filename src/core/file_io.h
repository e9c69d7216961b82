#pragma once
// Whole-file reads and the launcher's one way of replacing a file: write or copy into a new
// file of its own beside it (platform::TempFile: a name nobody can guess, flushed to the
// disk), then rename it over the file, so a crash or a power cut never leaves half a file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_read.h"

namespace tarvsd {

// Whether a regular file / a folder stands at `path`; false on any error (no access, gone).
bool is_file(const std::filesystem::path& path);
bool is_dir(const std::filesystem::path& path);
// `path` with its links followed and its "." and ".." taken out, as far as it exists; when
// that cannot be read, the path as written, tidied.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// The file's bytes; nothing when it cannot be opened or read (a folder cannot be read).
std::optional<std::string> read_whole_file(const std::filesystem::path& file);
// The last `max_bytes` of a regular file (the whole file when it is shorter); nothing when
// `path` is no regular file or cannot be read. For files of others (the game's log), whose
// size the launcher does not control.
std::optional<std::string> read_file_tail(const std::filesystem::path& file, std::uintmax_t max_bytes);
// The same, but a file that cannot be opened or read throws std::filesystem_error with the
// system's reason.
std::string read_whole_file_or_throw(const std::filesystem::path& file);

// Files in folders the launcher does not own (Steam's library files and app manifests, the
// game's log): a FIFO or a link to a device may stand under a known name there. Reads them
// only when a regular file is there, without waiting for a writer, and never more than
// `max_bytes`: from `offset` to at most `max_bytes` further, with the file's size. Nothing
// when it is not a regular file or cannot be read (the reason in `why`, when given).
std::optional<platform::FilePart> read_bounded(const std::filesystem::path& file, std::uint64_t offset,
                                               std::size_t max_bytes, std::error_code* why = nullptr);
// The whole of such a file; nothing also when it is larger than `max_bytes`.
std::optional<std::string> read_bounded_whole(const std::filesystem::path& file, std::size_t max_bytes);

// Replaces `file` with `bytes`. Throws std::filesystem_error; on failure `file` is
// untouched and nothing is left beside it.
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes);
// The same without flushing to the disk: for caches, whose loss costs only time.
void write_cache_file(const std::filesystem::path& file, std::string_view bytes);

// Replaces `target` with a copy of `from`: its bytes, then its modification time and
// permission bits (a read-only original copies too), like a backup tool would. On failure
// `target` is untouched and nothing is left beside it.
void replace_with_copy(const std::filesystem::path& from, const std::filesystem::path& target);

}  // namespace tarvsd
