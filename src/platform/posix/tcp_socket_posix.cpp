/*
 * Gives TCP listeners and connections on the IPv4 loopback address, with time-outs built on poll.
 * The calls ending in _now do not block and report whether there was anything to do; the waiting
 * ones put wait_ready around them. wait_for_sockets watches many sockets at once through their
 * native handles. Each object owns its descriptor and sets it to -1 on close, so a later call
 * cannot touch a number the system has reused.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/tcp_socket.h"

namespace tarvsd::platform {
namespace {

using std::chrono::milliseconds;

std::string system_message(int err) { return std::system_category().message(err); }

// Waits until `fd` is ready for `events`; false on time-out or error.
bool wait_ready(int fd, short events, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, events, 0};
    // A negative time would make poll wait for ever, so a passed deadline becomes 0, which still
    // checks once. The time left is worked out anew after each interruption.
    const int pr = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (pr < 0 && errno == EINTR) continue;
    return pr > 0;
  }
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

class PosixConnection : public TcpConnection {
 public:
  explicit PosixConnection(int fd) : fd_(fd) {}
  ~PosixConnection() override { close(); }

  std::optional<std::string> read_some(std::size_t max, milliseconds timeout) override {
    // A max of 0 is turned away, because an empty string is the answer for a peer that has
    // finished sending. Time-outs and errors give nullopt.
    if (fd_ < 0 || max == 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!wait_ready(fd_, POLLIN, std::max(left, milliseconds(0)))) return std::nullopt;
      ReadNow got = read_now(max);
      if (got.kind == ReadNow::Kind::Data) return std::move(got.bytes);
      if (got.kind == ReadNow::Kind::End) return std::string();
      if (got.kind == ReadNow::Kind::Failed) return std::nullopt;
      // Readiness is only a hint: recv may still find nothing, and then the wait goes on for the
      // time left.
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
  }

  bool write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto n = write_now(bytes);
      if (!n) return false;
      // The 60 seconds limit each wait for room, not the whole write, so a slow peer that keeps
      // reading is not cut off.
      if (*n == 0 && !wait_ready(fd_, POLLOUT, milliseconds(60000))) return false;
      bytes.remove_prefix(*n);
    }
    return true;
  }

  ReadNow read_now(std::size_t max) override {
    if (fd_ < 0) return {ReadNow::Kind::Failed, {}};
    // At least 1, because a recv into an empty buffer returns 0 and would pass for End. At most
    // 65536, so a max of 100000 still gives no more than 65536 bytes a call.
    std::string buf(std::min<std::size_t>(std::max<std::size_t>(max, 1), 65536), '\0');
    for (;;) {
      // The flag is needed because a socket from connect_loopback is itself a blocking one.
      const ssize_t got = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return {would_block(errno) ? ReadNow::Kind::Nothing : ReadNow::Kind::Failed, {}};
      if (got == 0) return {ReadNow::Kind::End, {}};
      buf.resize(static_cast<std::size_t>(got));
      return {ReadNow::Kind::Data, std::move(buf)};
    }
  }

  // 0 means no room just now, nullopt a failed or closed connection. A count below the size is
  // normal, and the caller sends the rest.
  std::optional<std::size_t> write_now(std::string_view bytes) override {
    if (fd_ < 0) return std::nullopt;
    if (bytes.empty()) return 0;
    for (;;) {
      // MSG_NOSIGNAL: a peer that went away is an answer, not a SIGPIPE.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return would_block(errno) ? std::optional<std::size_t>(0) : std::nullopt;
      return static_cast<std::size_t>(n);
    }
  }

  void shutdown_write() override {
    // Closes only the sending half: the peer sees end of file, and its answer can still be read.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::intptr_t native_handle() const override { return fd_; }

 private:
  int fd_;
};

class PosixListener : public TcpListener {
 public:
  PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~PosixListener() override { close(); }

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<TcpConnection> accept(milliseconds timeout) override {
    if (fd_ < 0 || !wait_ready(fd_, POLLIN, timeout)) return nullptr;
    bool refused = false;
    return accept_now(refused);
  }

  // Sets refused when accept failed for a real reason, such as no descriptors left, and not when
  // nobody was waiting.
  std::unique_ptr<TcpConnection> accept_now(bool& refused) override {
    refused = false;
    if (fd_ < 0) return nullptr;
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c >= 0) return std::make_unique<PosixConnection>(c);
      if (errno == EINTR) continue;
      // A connection that was reset before we took it is simply gone.
      refused = !would_block(errno) && errno != ECONNABORTED;
      return nullptr;
    }
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::intptr_t native_handle() const override { return fd_; }

 private:
  int fd_;
  std::uint16_t port_;
};

}  // namespace

// False only when poll itself fails. A time-out returns true with readable and writable false on
// each socket.
bool wait_for_sockets(std::vector<SocketWait>& sockets, milliseconds timeout) {
  std::vector<pollfd> fds(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    fds[i].fd = static_cast<int>(sockets[i].socket);  // a negative one is left out by poll
    fds[i].events = static_cast<short>((sockets[i].read ? POLLIN : 0) | (sockets[i].write ? POLLOUT : 0));
  }
  int pr;
  do pr = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(timeout.count(), 0)));
  while (pr < 0 && errno == EINTR);
  if (pr < 0) return false;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const short got = fds[i].revents;
    // Hang-ups and errors count as ready, so the caller's next read or write meets the failure.
    // poll reports them even when neither direction was asked for.
    sockets[i].readable = (got & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    sockets[i].writable = (got & (POLLOUT | POLLERR | POLLHUP)) != 0;
  }
  return true;
}

int listen_backlog() {
  // The kernel cuts every backlog down to this; asked for, so a raised limit is used too.
  std::ifstream in("/proc/sys/net/core/somaxconn");
  long configured = 0;
  // Cut to the int range before the cast, which could otherwise turn a huge setting negative.
  if (in >> configured && configured > 0) return static_cast<int>(std::min<long>(configured, INT32_MAX));
  return SOMAXCONN;
}

std::unique_ptr<TcpListener> listen_loopback(std::uint16_t port) {
  // The listener is non-blocking because a client may vanish between poll and accept, and accept
  // would then block until another came.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(system_message(errno));
  // Lets a restarted program bind the port while old connections on it are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = loopback_address(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, listen_backlog()) != 0) {
    // Saved because close may change errno.
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(system_message(err));
  }
  // For port 0 the kernel picks a free port at bind; it is read back so that port() gives the real
  // number.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::make_unique<PosixListener>(fd, ntohs(addr.sin_port));
}

std::unique_ptr<TcpConnection> connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr = loopback_address(port);
  // A blocking connect with no time-out of its own; any failure gives nullptr, where
  // listen_loopback throws.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixConnection>(fd);
}

}  // namespace tarvsd::platform
