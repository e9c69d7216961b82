#pragma once
// Reading files that lie in folders the launcher does not own (Steam's, the game's): what
// stands under a known name there may be a FIFO, which blocks an open until someone writes
// to it, or a link to a device such as /dev/zero, which never ends. Only regular files are
// read, opened without waiting, and never past a limit the caller sets.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace tarvsd::platform {

struct FilePart {
  std::string bytes;
  std::uint64_t file_size = 0;  // the file's size when it was opened
};

// Reads the regular file at `file` (links followed) from `offset`, at most `max_bytes` and no
// further than its size when opened. Anything but a regular file (a FIFO, a device, a
// folder) is refused, without being opened when it can be told beforehand, with
// errc::invalid_argument. Other errors are the system's.
std::error_code read_regular_file(const std::filesystem::path& file, std::uint64_t offset, std::size_t max_bytes,
                                  FilePart& out);

}  // namespace tarvsd::platform
