#include "presence/game_log_reader.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace tarvsd {
namespace {

// From `start` to the end of the file as it is now (it may have grown since its size was
// taken; those bytes are handed over again next time).
std::optional<std::string> read_from(const std::filesystem::path& file, std::uintmax_t start) {
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(static_cast<std::streamoff>(start));
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

LogRead read_new_log_bytes(const std::filesystem::path& log_path, LogCursor& cursor) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(log_path, ec);
  if (ec) return {};
  if (cursor.log_offset < 0) {
    const std::uintmax_t start = size > LOG_HISTORY_BYTES ? size - LOG_HISTORY_BYTES : 0;
    cursor.log_offset = static_cast<long long>(size);
    cursor.log_size_seen = size;
    auto bytes = read_from(log_path, start);
    if (!bytes) return {};
    return {std::move(*bytes), true};
  }
  if (size < cursor.log_size_seen) cursor.log_offset = 0;
  cursor.log_size_seen = size;
  if (size <= static_cast<std::uintmax_t>(cursor.log_offset)) return {};
  auto bytes = read_from(log_path, static_cast<std::uintmax_t>(cursor.log_offset));
  if (!bytes) return {};
  cursor.log_offset = static_cast<long long>(size);
  return {std::move(*bytes), false};
}

}  // namespace tarvsd
