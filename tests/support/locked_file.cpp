/*
 * Sets the immutable flag for the object's life and remembers whether that worked.
 */
#include "support/locked_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tarvsd::test {
namespace {

bool set_immutable(const std::filesystem::path& file, bool on) {
#ifdef _WIN32
  return false;
#else
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // Reads the flags first so that only the immutable bit changes and the file keeps its others.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
#endif
}

}  // namespace

LockedFile::LockedFile(std::filesystem::path file) : file_(std::move(file)), locked_(set_immutable(file_, true)) {}

LockedFile::~LockedFile() {
  // Clears the flag only if this object set it.
  if (locked_) set_immutable(file_, false);
}

}  // namespace tarvsd::test
