#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file_lock.h"

namespace tarvsd::platform {

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& file) {
  // Close-on-exec: a game started by the launcher must not keep the lock alive. A link in
  // its place is not followed (its target would be truncated), nor is anything but a file
  // of this user's taken (a FIFO must not block: opened without waiting).
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return FileLock(fd);
}

long FileLock::holder(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st {};
  char text[32] = {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    [[maybe_unused]] const auto got = ::pread(fd, text, sizeof text - 1, 0);
  }
  ::close(fd);
  return std::strtol(text, nullptr, 10);
}

void FileLock::release() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));  // closing the only descriptor lets go of the lock
  handle_ = -1;
}

}  // namespace tarvsd::platform
