#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/tcp_socket.h"

namespace tarvsd::platform {
namespace {

using std::chrono::milliseconds;

std::string system_message(int err) { return std::system_category().message(err); }

// Waits until `fd` is readable; false on time-out or error.
bool wait_readable(int fd, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    const int pr = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (pr < 0 && errno == EINTR) continue;
    return pr > 0;
  }
}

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
    if (fd_ < 0 || max == 0) return std::nullopt;
    if (!wait_readable(fd_, timeout)) return std::nullopt;
    std::string buf(std::min<std::size_t>(max, 65536), '\0');
    for (;;) {
      const ssize_t got = ::recv(fd_, buf.data(), buf.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::nullopt;
      buf.resize(static_cast<std::size_t>(got));
      return buf;
    }
  }

  bool write_all(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (fd_ < 0) return false;
      // MSG_NOSIGNAL: a peer that went away is an answer, not a SIGPIPE.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void shutdown_write() override {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class PosixListener : public TcpListener {
 public:
  PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~PosixListener() override { close(); }

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<TcpConnection> accept(milliseconds timeout) override {
    if (fd_ < 0 || !wait_readable(fd_, timeout)) return nullptr;
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0 && errno == EINTR) continue;
      if (c < 0) return nullptr;
      return std::make_unique<PosixConnection>(c);
    }
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::uint16_t port_;
};

}  // namespace

std::unique_ptr<TcpListener> listen_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(system_message(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = loopback_address(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(system_message(err));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::make_unique<PosixListener>(fd, ntohs(addr.sin_port));
}

std::unique_ptr<TcpConnection> connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr = loopback_address(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixConnection>(fd);
}

}  // namespace tarvsd::platform
