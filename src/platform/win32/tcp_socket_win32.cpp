#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/tcp_socket.h"

namespace tarvsd::platform {
namespace {

using std::chrono::milliseconds;

void ensure_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

std::string system_message(int err) { return std::system_category().message(err); }

bool wait_readable(SOCKET s, milliseconds timeout) {
  WSAPOLLFD pfd{};
  pfd.fd = s;
  pfd.events = POLLRDNORM;
  return WSAPoll(&pfd, 1, static_cast<INT>(std::max<long long>(timeout.count(), 0))) > 0;
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

class WinConnection : public TcpConnection {
 public:
  explicit WinConnection(SOCKET s) : s_(s) {}
  ~WinConnection() override { close(); }

  std::optional<std::string> read_some(std::size_t max, milliseconds timeout) override {
    if (s_ == INVALID_SOCKET || max == 0) return std::nullopt;
    if (!wait_readable(s_, timeout)) return std::nullopt;
    std::string buf(std::min<std::size_t>(max, 65536), '\0');
    const int got = ::recv(s_, buf.data(), static_cast<int>(buf.size()), 0);
    if (got < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(got));
    return buf;
  }

  bool write_all(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (s_ == INVALID_SOCKET) return false;
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
      const int n = ::send(s_, bytes.data() + done, chunk, 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void shutdown_write() override {
    if (s_ != INVALID_SOCKET) ::shutdown(s_, SD_SEND);
  }

  void close() override {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_;
};

class WinListener : public TcpListener {
 public:
  WinListener(SOCKET s, std::uint16_t port) : s_(s), port_(port) {}
  ~WinListener() override { close(); }

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<TcpConnection> accept(milliseconds timeout) override {
    if (s_ == INVALID_SOCKET || !wait_readable(s_, timeout)) return nullptr;
    const SOCKET c = ::accept(s_, nullptr, nullptr);
    if (c == INVALID_SOCKET) return nullptr;
    return std::make_unique<WinConnection>(c);
  }

  void close() override {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_;
  std::uint16_t port_;
};

}  // namespace

std::unique_ptr<TcpListener> listen_loopback(std::uint16_t port) {
  ensure_winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error(system_message(WSAGetLastError()));
  // SO_REUSEADDR on Windows would let another program bind the same port and take our
  // requests; exclusive use is the safe form there.
  const BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in addr = loopback_address(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0) {
    const int err = WSAGetLastError();
    ::closesocket(s);
    throw std::runtime_error(system_message(err));
  }
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::make_unique<WinListener>(s, ntohs(addr.sin_port));
}

std::unique_ptr<TcpConnection> connect_loopback(std::uint16_t port) {
  ensure_winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  sockaddr_in addr = loopback_address(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return nullptr;
  }
  return std::make_unique<WinConnection>(s);
}

}  // namespace tarvsd::platform
