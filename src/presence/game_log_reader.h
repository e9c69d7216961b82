#pragma once
// Following the game's log between polls: the first read takes the last 256 KiB as
// history, later reads only what was appended, at most 1 MiB a pass (a log that grew by
// more is caught up over the next passes); a log that shrank (the game started again and
// rewrote it) is read from its beginning.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tarvsd {

inline constexpr std::uintmax_t LOG_HISTORY_BYTES = 262144;
inline constexpr std::size_t LOG_PASS_BYTES = 1 << 20;

struct LogCursor {
  long long log_offset = -1;  // -1: not read yet (the next read is the history read)
  std::uintmax_t log_size_seen = 0;
};

struct LogRead {
  std::string bytes;  // as read; decoding is the parser's job
  bool history = false;
};

// Never throws: a size or read failure gives nothing; a failed later read leaves the
// offset, so the same bytes are tried again.
LogRead read_new_log_bytes(const std::filesystem::path& log_path, LogCursor& cursor);

}  // namespace tarvsd
