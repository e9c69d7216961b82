/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes in a pipe: the handler writes one, a waiting caller
 * sees the read end become readable, then drains it.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/termination.h"

namespace tarvsd::platform {

namespace {

int g_pipe[2] = {-1, -1};

void on_signal(int) {
  const int saved = errno;
  // The interrupted code may be about to read errno, which write can change.
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);  // a full pipe has said it already
  errno = saved;
}

}  // namespace

int termination_notice_fd() {
  static const int fd = [] {
    // Neither end blocks: the handler cannot stall on a full pipe, and draining stops once the
    // pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    return g_pipe[0];
  }();
  return fd;
}

void drain_termination_notice() {
  char buf[64];
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace tarvsd::platform
