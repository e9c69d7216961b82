/*
 * Reads a limited piece of a regular file and reports the file's full length with it. The kind of
 * file is checked by path before opening and again on the open descriptor, since the name may
 * change hands in between.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_read.h"

namespace tarvsd::platform {

std::error_code read_regular_file(const std::filesystem::path& file, std::uint64_t offset, std::size_t max_bytes,
                                  FilePart& out) {
  out = {};
  const std::error_code not_a_file = std::make_error_code(std::errc::invalid_argument);
  // Looked at before it is opened: opening some devices already does something.
  struct stat before {};
  if (::stat(file.c_str(), &before) != 0) return {errno, std::generic_category()};
  if (!S_ISREG(before.st_mode)) return not_a_file;
  // Non-blocking: swapped for a FIFO since, the open still returns at once.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {errno, std::generic_category()};
  struct stat st {};
  std::error_code ec;
  if (::fstat(fd, &st) != 0) {
    ec = {errno, std::generic_category()};
  } else if (!S_ISREG(st.st_mode)) {
    ec = not_a_file;
  } else {
    out.file_size = static_cast<std::uint64_t>(st.st_size);
    // For a 100-byte file, offset 90 leaves 10 bytes; offset 120 gives 0, where a plain unsigned
    // subtraction would wrap to a huge size.
    const std::uint64_t available = out.file_size > offset ? out.file_size - offset : 0;
    out.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(available, max_bytes)));
    std::size_t got = 0;
    while (got < out.bytes.size()) {
      // pread may return less than asked, so the loop continues from what has arrived.
      const ssize_t n = ::pread(fd, out.bytes.data() + got, out.bytes.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ec = {errno, std::generic_category()};
        break;
      }
      if (n == 0) break;  // shrunk meanwhile
      got += static_cast<std::size_t>(n);
    }
    // Drops the unfilled tail; after an error the bytes already read stay in out.
    out.bytes.resize(got);
  }
  ::close(fd);
  return ec;
}

}  // namespace tarvsd::platform
