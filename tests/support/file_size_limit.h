#pragma once
// A disk that fills up, without filling one: caps the size of every file this process
// writes (RLIMIT_FSIZE) for the object's life. A write past the cap fails with EFBIG, as a
// write to a full disk fails with ENOSPC; SIGXFSZ is ignored meanwhile so the write returns.
// Windows has no such cap: there the object does nothing and the tests that need it skip.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdint>
#include <mutex>

namespace tarvsd::test {

class FileSizeLimit {
 public:
  // Whether this system can cap file sizes (not Windows).
  static bool supported();
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Puts the old cap back before the object ends (callable from another thread).
  void lift();

 private:
  std::mutex mutex_;
  bool active_ = false;
#ifndef _WIN32
  rlimit old_limit_{};
  struct sigaction old_action_ {};
#endif
};

}  // namespace tarvsd::test
