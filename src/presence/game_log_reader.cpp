#include "presence/game_log_reader.h"

#include "core/file_io.h"

namespace tarvsd {

LogRead read_new_log_bytes(const std::filesystem::path& log_path, LogCursor& cursor) {
  // Only a regular file, opened without waiting: a FIFO or a link to a device under the
  // log's name gives nothing.
  const auto head = read_bounded(log_path, 0, 0);
  if (!head) return {};
  const std::uint64_t size = head->file_size;
  if (cursor.log_offset < 0) {
    const std::uint64_t start = size > LOG_HISTORY_BYTES ? size - LOG_HISTORY_BYTES : 0;
    auto part = read_bounded(log_path, start, LOG_HISTORY_BYTES);
    if (!part) return {};
    cursor.log_offset = static_cast<long long>(start + part->bytes.size());
    cursor.log_size_seen = size;
    return {std::move(part->bytes), true};
  }
  if (size < cursor.log_size_seen) cursor.log_offset = 0;
  cursor.log_size_seen = size;
  const auto offset = static_cast<std::uint64_t>(cursor.log_offset);
  if (size <= offset) return {};
  auto part = read_bounded(log_path, offset, LOG_PASS_BYTES);
  if (!part) return {};
  std::string& bytes = part->bytes;
  // A pass cut short ends after its last whole line; the rest comes with the next pass.
  if (offset + bytes.size() < part->file_size) {
    if (const auto end = bytes.rfind('\n'); end != std::string::npos) bytes.resize(end + 1);
  }
  cursor.log_offset = static_cast<long long>(offset + bytes.size());
  return {std::move(bytes), false};
}

}  // namespace tarvsd
