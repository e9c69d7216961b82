/*
 * Provides TCP over the loopback address through Winsock: one function listens, one connects, and
 * both return objects that own their socket and close it on destruction. The methods that wait
 * poll with a time-out and then call their immediate counterpart: read_some uses read_now,
 * write_all uses write_now, accept uses accept_now. A caller with several sockets can wait on
 * their native handles together in wait_for_sockets and make the immediate calls itself.
 */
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

// Winsock calls fail until WSAStartup has run in the process, so both functions that create a
// socket come here first; call_once lets several threads do so together.
void ensure_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

std::string system_message(int err) { return std::system_category().message(err); }

// Waits until `s` is ready for `events`; false on time-out or error.
bool wait_ready(SOCKET s, SHORT events, milliseconds timeout) {
  WSAPOLLFD pfd{};
  pfd.fd = s;
  pfd.events = events;
  // WSAPoll takes a negative time-out as a wait without end, hence the floor of zero. A hang-up or
  // error also counts as ready; the call that follows finds out which.
  return WSAPoll(&pfd, 1, static_cast<INT>(std::max<long long>(timeout.count(), 0))) > 0;
}

// Every socket here is non-blocking: the waits are ours, with their time-outs.
void set_non_blocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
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
  explicit WinConnection(SOCKET s) : s_(s) { set_non_blocking(s_); }
  ~WinConnection() override { close(); }

  // An empty string means the peer has finished sending; nullopt covers a time-out, a failure, a
  // closed socket and a max of zero.
  std::optional<std::string> read_some(std::size_t max, milliseconds timeout) override {
    if (s_ == INVALID_SOCKET || max == 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!wait_ready(s_, POLLRDNORM, std::max(left, milliseconds(0)))) return std::nullopt;
      ReadNow got = read_now(max);
      if (got.kind == ReadNow::Kind::Data) return std::move(got.bytes);
      if (got.kind == ReadNow::Kind::End) return std::string();
      if (got.kind == ReadNow::Kind::Failed) return std::nullopt;
      // Reached when the poll reported the socket ready but recv had nothing; the loop waits again
      // with only the time left.
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
  }

  bool write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto n = write_now(bytes);
      if (!n) return false;
      // Zero bytes taken means there is no room to send, so wait and try the same bytes again. The
      // minute applies to each stall, not to the whole write.
      if (*n == 0 && !wait_ready(s_, POLLWRNORM, milliseconds(60000))) return false;
      bytes.remove_prefix(*n);
    }
    return true;
  }

  ReadNow read_now(std::size_t max) override {
    if (s_ == INVALID_SOCKET) return {ReadNow::Kind::Failed, {}};
    // At least one byte is asked for, as a zero-length recv returns 0 and would pass for the end
    // of the stream. With max 100000 the buffer is 65536 bytes.
    std::string buf(std::min<std::size_t>(std::max<std::size_t>(max, 1), 65536), '\0');
    const int got = ::recv(s_, buf.data(), static_cast<int>(buf.size()), 0);
    if (got < 0) return {WSAGetLastError() == WSAEWOULDBLOCK ? ReadNow::Kind::Nothing : ReadNow::Kind::Failed, {}};
    if (got == 0) return {ReadNow::Kind::End, {}};
    buf.resize(static_cast<std::size_t>(got));
    return {ReadNow::Kind::Data, std::move(buf)};
  }

  std::optional<std::size_t> write_now(std::string_view bytes) override {
    if (s_ == INVALID_SOCKET) return std::nullopt;
    if (bytes.empty()) return 0;
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int n = ::send(s_, bytes.data(), chunk, 0);
    if (n < 0) return WSAGetLastError() == WSAEWOULDBLOCK ? std::optional<std::size_t>(0) : std::nullopt;
    return static_cast<std::size_t>(n);
  }

  void shutdown_write() override {
    if (s_ != INVALID_SOCKET) ::shutdown(s_, SD_SEND);
  }

  void close() override {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    // Marking the socket invalid makes a second close, such as the destructor's, do nothing;
    // Windows may already have reused the handle value.
    s_ = INVALID_SOCKET;
  }

  std::intptr_t native_handle() const override { return s_ == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s_); }

 private:
  SOCKET s_;
};

class WinListener : public TcpListener {
 public:
  WinListener(SOCKET s, std::uint16_t port) : s_(s), port_(port) { set_non_blocking(s_); }
  ~WinListener() override { close(); }

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<TcpConnection> accept(milliseconds timeout) override {
    if (s_ == INVALID_SOCKET || !wait_ready(s_, POLLRDNORM, timeout)) return nullptr;
    bool refused = false;
    return accept_now(refused);
  }

  // refused tells a failing listener from one with nobody waiting; a closed one also returns
  // nullptr, with refused false.
  std::unique_ptr<TcpConnection> accept_now(bool& refused) override {
    refused = false;
    if (s_ == INVALID_SOCKET) return nullptr;
    const SOCKET c = ::accept(s_, nullptr, nullptr);
    if (c != INVALID_SOCKET) return std::make_unique<WinConnection>(c);
    const int err = WSAGetLastError();
    // A connection that was reset before we took it is simply gone.
    refused = err != WSAEWOULDBLOCK && err != WSAECONNRESET;
    return nullptr;
  }

  void close() override {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = INVALID_SOCKET;
  }

  std::intptr_t native_handle() const override { return s_ == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s_); }

 private:
  SOCKET s_;
  std::uint16_t port_;
};

}  // namespace

bool wait_for_sockets(std::vector<SocketWait>& sockets, milliseconds timeout) {
  // Closed sockets are left out (WSAPoll refuses an invalid one); waiting on nothing is a sleep.
  std::vector<WSAPOLLFD> live;
  // Leads each poll result back to its entry: with the second of three sockets closed, index holds
  // 0 and 2.
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i].socket < 0) continue;
    WSAPOLLFD pfd{};
    pfd.fd = static_cast<SOCKET>(sockets[i].socket);
    pfd.events = static_cast<SHORT>((sockets[i].read ? POLLRDNORM : 0) | (sockets[i].write ? POLLWRNORM : 0));
    live.push_back(pfd);
    index.push_back(i);
  }
  if (live.empty()) {
    Sleep(static_cast<DWORD>(std::max<long long>(timeout.count(), 0)));
    for (auto& s : sockets) s.readable = s.writable = false;
    return true;
  }
  const int pr =
      WSAPoll(live.data(), static_cast<ULONG>(live.size()), static_cast<INT>(std::max<long long>(timeout.count(), 0)));
  if (pr < 0) return false;
  for (auto& s : sockets) s.readable = s.writable = false;
  for (std::size_t k = 0; k < live.size(); ++k) {
    const SHORT got = live[k].revents;
    // A hang-up or error sets both flags even if not asked for, so the caller makes the call that
    // reports it.
    sockets[index[k]].readable = (got & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    sockets[index[k]].writable = (got & (POLLWRNORM | POLLERR | POLLHUP)) != 0;
  }
  return true;
}

// SOMAXCONN asks Windows for the largest queue it allows.
int listen_backlog() { return SOMAXCONN; }

std::unique_ptr<TcpListener> listen_loopback(std::uint16_t port) {
  ensure_winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error(system_message(WSAGetLastError()));
  // SO_REUSEADDR on Windows would let another program bind the same port and take our
  // requests; exclusive use is the safe form there.
  const BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in addr = loopback_address(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, listen_backlog()) != 0) {
    // Read the error first: closesocket may overwrite it.
    const int err = WSAGetLastError();
    ::closesocket(s);
    throw std::runtime_error(system_message(err));
  }
  // Port 0 lets Windows choose a port, so the real one is read back from the socket.
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::make_unique<WinListener>(s, ntohs(addr.sin_port));
}

std::unique_ptr<TcpConnection> connect_loopback(std::uint16_t port) {
  ensure_winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  sockaddr_in addr = loopback_address(port);
  // The socket still blocks here, so connect returns with the outcome; WinConnection's constructor
  // switches it to non-blocking afterwards.
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return nullptr;
  }
  return std::make_unique<WinConnection>(s);
}

}  // namespace tarvsd::platform
