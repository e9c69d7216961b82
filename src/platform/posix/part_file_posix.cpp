/*
 * Owns the descriptor of one download file and hands it over on a move, with -1 for none. Reads
 * and writes carry their own offsets, so no file position is shared between calls. Most failures
 * throw a filesystem_error with the path; flush returns its error and size gives 0 instead.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/part_file.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

}  // namespace

PartFile PartFile::open(const fs::path& path, bool keep) {
  // O_NOFOLLOW refuses a link at the name; O_NONBLOCK keeps a FIFO there from holding us.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (keep ? 0 : O_CREAT | O_EXCL);
  // With keep the file must already exist. Without it O_EXCL makes an existing name fail instead
  // of being overwritten.
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) fail("cannot open download file", path, errno);
  struct stat st {};
  const bool looked = ::fstat(fd, &st) == 0;
  // Saved before close can change errno. A look that succeeded but found no regular file has no
  // errno, so EINVAL stands for it.
  const int err = looked ? EINVAL : errno;
  if (!looked || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail("not a plain file", path, err);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return PartFile(path, fd);
}

PartFile::PartFile(PartFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  // Without this both objects would close the same descriptor.
  other.handle_ = -1;
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

PartFile::~PartFile() { close(); }

void PartFile::close() noexcept {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

void PartFile::write_at(std::uint64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A short write goes round again with the rest. A return of 0 sets no errno, hence EIO.
    if (n <= 0) fail("write failed", path_, n < 0 ? errno : EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

std::size_t PartFile::read_at(std::uint64_t offset, char* data, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(static_cast<int>(handle_), data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read failed", path_, errno);
    // End of file gives a short count: 500 bytes asked at offset 700 of a 1000-byte file return
    // 300.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::uint64_t PartFile::size() const {
  struct stat st {};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void PartFile::truncate(std::uint64_t length) {
  if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length)) != 0) fail("cannot cut file", path_, errno);
}

std::error_code PartFile::flush() {
  if (::fsync(static_cast<int>(handle_)) != 0) return {errno, std::generic_category()};
  return {};
}

// True while the path still names the very file held open, by device and inode. lstat keeps a link
// to it from counting.
bool PartFile::named_by(const fs::path& path) const {
  struct stat mine {
  }, named{};
  return handle_ >= 0 && ::fstat(static_cast<int>(handle_), &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         S_ISREG(named.st_mode) && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

}  // namespace tarvsd::platform
