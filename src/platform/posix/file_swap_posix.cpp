#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_swap.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

fs::path random_name_beside(const fs::path& target);

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// The rename is a change of the folder: flushed too, or a power cut may undo it. Some file
// systems cannot flush a folder; the rename has happened all the same.
void flush_folder(const fs::path& file) {
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  // rename(2) replaces a file atomically and refuses to put a file over a folder.
  if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
  flush_folder(to);
  return {};
}

std::error_code create_new_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  ::close(fd);
  return {};
}

std::error_code rename_folder(const fs::path& from, const fs::path& to) {
  // rename(2) would put a folder over an empty one at `to`.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
  flush_folder(to);
  return {};
}

bool same_file_name(std::string_view a, std::string_view b) { return a == b; }
std::string file_name_key(std::string_view name) { return std::string(name); }

TempFile TempFile::create_beside(const fs::path& target) {
  for (int attempt = 0;; ++attempt) {
    const fs::path path = random_name_beside(target);
    // A name somebody made first, or a link there, is never written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile(path, fd);
    if (errno != EEXIST || attempt == 8) fail("cannot create temporary file", path, errno);
  }
}

void TempFile::write(std::string_view bytes) {
  if (handle_ < 0) fail("cannot write file", path_, EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write file", path_, n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::uint64_t TempFile::size() const {
  struct stat st {};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void TempFile::truncate() {
  if (handle_ < 0 || ::ftruncate(static_cast<int>(handle_), 0) != 0 ||
      ::lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0)
    fail("cannot empty file", path_, handle_ < 0 ? EBADF : errno);
}

void TempFile::copy_time_and_mode_from(const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) fail("cannot read file times", source, errno);
  const int fd = static_cast<int>(handle_);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (handle_ < 0 || ::futimens(fd, times) != 0) fail("cannot set file times", path_, handle_ < 0 ? EBADF : errno);
  if (::fchmod(fd, st.st_mode & 0777) != 0) fail("cannot set file mode", path_, errno);
  read_only_ = (st.st_mode & 0222) == 0;
}

void TempFile::commit(const fs::path& target, bool to_disk) {
  if (handle_ < 0) fail("cannot replace file", target, EBADF);
  // On the disk before the rename, so the new name never points at lost bytes.
  if (to_disk && ::fsync(static_cast<int>(handle_)) != 0) {
    const int err = errno;
    discard();
    fail("cannot flush file", target, err);
  }
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    discard();
    fail("cannot write file", target, err);
  }
  if (std::rename(path_.c_str(), target.c_str()) != 0) {
    const int err = errno;
    discard();
    fail("cannot replace file", target, err);
  }
  path_.clear();
  if (to_disk) flush_folder(target);
}

void TempFile::close_handle() noexcept {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

void TempFile::discard() noexcept {
  close_handle();
  if (path_.empty()) return;
  // Removing a name needs no write permission on the file itself here.
  ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace tarvsd::platform
