#pragma once
// An exclusive lock on a file, held by this process alone. The system lets go of it when
// the process ends however it ends (a crash, a kill), so a holder that is gone never
// blocks the next one; the file itself stays.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarvsd::platform {

class FileLock {
 public:
  // Takes the lock on `file` (created when missing) without waiting and writes this
  // process's id into it. Nothing when another process holds it or the file cannot be
  // opened.
  static std::optional<FileLock> try_lock(const std::filesystem::path& file);
  // The same, waiting up to `wait` for another holder to let go. Nothing when it did not,
  // or the file cannot be opened.
  static std::optional<FileLock> lock_within(const std::filesystem::path& file, std::chrono::milliseconds wait);
  // The process id written by the holder, or 0 when there is none to read.
  static long holder(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Lets go of the lock at once; nothing after the first call.
  void release();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

}  // namespace tarvsd::platform
