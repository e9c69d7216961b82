#include "platform/file_lock.h"

namespace tarvsd::platform {

// Ownership of the lock moves with its handle; each OS's file lets go of it in release().
FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace tarvsd::platform
