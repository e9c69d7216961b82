/*
 * Reads files whole, by their tail or within a bound, and replaces files through a temporary one
 * beside the target. Most readers return nothing on failure, while read_whole_file_or_throw and
 * replace_with_copy put the reason into a filesystem_error. The two write functions share
 * write_through_temp and differ only in the flag given to commit, the step that puts the new file
 * in place.
 */
#include "core/file_io.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/file_swap.h"

namespace tarvsd {

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_dir(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::filesystem::path resolved_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  // Works on the text alone, so links stay unresolved in this fallback.
  return ec ? path.lexically_normal() : real;
}

namespace fs = std::filesystem;

std::optional<std::string> read_whole_file(const fs::path& file) {
  std::error_code ec;
  // Some systems open a folder as a stream and fail only on reading, so it is ruled out first.
  if (fs::is_directory(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::optional<std::string> read_file_tail(const fs::path& file, std::uintmax_t max_bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  // Cut to the file's size before the cast, so a huge max_bytes cannot turn negative. For a
  // 100-byte file, 30 starts the read at 70, and 4096 starts it at 0.
  const auto cap = static_cast<std::streamoff>(std::min<std::uintmax_t>(max_bytes, static_cast<std::uintmax_t>(size)));
  in.seekg(size - cap);
  std::string bytes(static_cast<std::size_t>(cap), '\0');
  in.read(bytes.data(), cap);
  if (in.bad()) return std::nullopt;
  // The file may have shrunk since it was measured; this drops the zero filling that no byte
  // replaced.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string read_whole_file_or_throw(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec))
    throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::is_a_directory));
  // Cleared so that an older errno is not reported as the reason; where it stays 0, io_error
  // stands in.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int err = errno ? errno : static_cast<int>(std::errc::io_error);
    throw fs::filesystem_error("cannot open file", file, std::error_code(err, std::generic_category()));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
  return ss.str();
}

std::optional<platform::FilePart> read_bounded(const fs::path& file, std::uint64_t offset, std::size_t max_bytes,
                                               std::error_code* why) {
  platform::FilePart part;
  const std::error_code ec = platform::read_regular_file(file, offset, max_bytes, part);
  if (why) *why = ec;
  if (ec) return std::nullopt;
  return part;
}

// `max_bytes` must be below the largest std::size_t, since one byte more is requested.
std::optional<std::string> read_bounded_whole(const fs::path& file, std::size_t max_bytes) {
  // One byte past the limit tells a file that is too large from one that just fits.
  auto part = read_bounded(file, 0, max_bytes + 1);
  if (!part || part->bytes.size() > max_bytes) return std::nullopt;
  return std::move(part->bytes);
}

namespace {

void write_through_temp(const fs::path& file, std::string_view bytes, bool to_disk) {
  platform::TempFile tmp = platform::TempFile::create_beside(file);
  tmp.write(bytes);
  tmp.commit(file, to_disk);
}

}  // namespace

void write_file_atomically(const fs::path& file, std::string_view bytes) { write_through_temp(file, bytes, true); }

void write_cache_file(const fs::path& file, std::string_view bytes) { write_through_temp(file, bytes, false); }

void replace_with_copy(const fs::path& from, const fs::path& target) {
  std::error_code ec;
  if (fs::is_directory(from, ec))
    throw fs::filesystem_error("cannot copy file", from, std::make_error_code(std::errc::is_a_directory));
  errno = 0;
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    const int err = errno ? errno : static_cast<int>(std::errc::io_error);
    throw fs::filesystem_error("cannot open file", from, std::error_code(err, std::generic_category()));
  }
  // Made only after the source has opened, so an unreadable source creates nothing beside the
  // target.
  platform::TempFile tmp = platform::TempFile::create_beside(target);
  std::string block(1 << 20, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last read usually comes up short and ends the loop, yet its bytes belong to the copy:
    // 2.5 MiB arrives as 1, 1 and 0.5.
    if (in.gcount() > 0) tmp.write(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  // The loop ends alike at the end of the file and on a read error; throwing before commit keeps a
  // partial copy from replacing the target.
  if (in.bad()) throw fs::filesystem_error("cannot read file", from, std::make_error_code(std::errc::io_error));
  // Follows the last write, which would change the modification time again.
  tmp.copy_time_and_mode_from(from);
  tmp.commit(target);
}

}  // namespace tarvsd
