/*
 * Lowers the process's file size limit and restores it in lift(), which the destructor also calls.
 */
#include "support/file_size_limit.h"

#include <stdexcept>

namespace tarvsd::test {

#ifdef _WIN32
bool FileSizeLimit::supported() { return false; }
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;
void FileSizeLimit::lift() {}
#else
bool FileSizeLimit::supported() { return true; }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  if (getrlimit(RLIMIT_FSIZE, &old_limit_) != 0) throw std::runtime_error("getrlimit failed");
  // Ignored before the cap is set, since SIGXFSZ ends the process by default.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, &ignore, &old_action_) != 0) throw std::runtime_error("sigaction failed");
  rlimit capped = old_limit_;
  // Only the soft limit drops; the hard one stays, so lift() may raise it again.
  capped.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &capped) != 0) {
    // A throwing constructor gets no destructor call, so undo it here.
    sigaction(SIGXFSZ, &old_action_, nullptr);
    throw std::runtime_error("setrlimit failed");
  }
  active_ = true;
}

FileSizeLimit::~FileSizeLimit() { lift(); }

void FileSizeLimit::lift() {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  active_ = false;
  setrlimit(RLIMIT_FSIZE, &old_limit_);
  sigaction(SIGXFSZ, &old_action_, nullptr);
}
#endif

}  // namespace tarvsd::test
