#include "platform/file_lock.h"

#include <system_error>
#include <thread>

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

std::optional<FileLock> FileLock::lock_within(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  // Polled rather than a blocking lock: a holder that hangs costs a bounded wait, and the
  // same code serves both systems. Holders keep it for one small file write.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (auto lock = try_lock(file)) return lock;
    std::error_code ec;
    if (!std::filesystem::is_directory(file.parent_path(), ec)) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace tarvsd::platform
