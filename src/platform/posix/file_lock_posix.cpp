#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/file_lock.h"

namespace tarvsd::platform {

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& file) {
  // Close-on-exec: a game started by the launcher must not keep the lock alive.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
  std::ifstream in(file);
  long pid = 0;
  return in >> pid ? pid : 0;
}

void FileLock::release() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));  // closing the only descriptor lets go of the lock
  handle_ = -1;
}

}  // namespace tarvsd::platform
