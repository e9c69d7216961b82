#pragma once
// TCP on the IPv4 loopback address: a listener for the launcher's local services and a
// client connection (tests and tools). Nothing here listens on another interface.
//
// A service that keeps many connections at once uses the calls that never wait (accept_now,
// read_now, write_now) and waits on all its sockets together with wait_for_sockets (poll;
// WSAPoll on Windows). The connections a listener accepts never block a caller.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvsd::platform {

// What a read that does not wait found.
struct ReadNow {
  enum class Kind {
    Data,     // `bytes` arrived
    Nothing,  // nothing yet
    End,      // the peer ended its side
    Failed,   // the connection broke
  };
  Kind kind = Kind::Nothing;
  std::string bytes;
};

class TcpConnection {
 public:
  virtual ~TcpConnection() = default;
  // Up to `max` bytes as soon as some arrive: "" when the peer closed its side, nothing on
  // an error or when `timeout` passed without a byte.
  virtual std::optional<std::string> read_some(std::size_t max, std::chrono::milliseconds timeout) = 0;
  // Writes all bytes, waiting while the peer's side is full; false when the peer is gone.
  virtual bool write_all(std::string_view bytes) = 0;
  // Without waiting: up to `max` bytes that have arrived.
  virtual ReadNow read_now(std::size_t max) = 0;
  // Without waiting: writes what the system takes now and says how much (0: nothing yet);
  // nothing when the peer is gone.
  virtual std::optional<std::size_t> write_now(std::string_view bytes) = 0;
  // Ends our sending side; the peer reads the end of the stream.
  virtual void shutdown_write() = 0;
  virtual void close() = 0;
  // The system's socket, for wait_for_sockets; -1 once closed.
  virtual std::intptr_t native_handle() const = 0;
};

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  virtual std::uint16_t port() const = 0;
  // The next connection; nullptr when none came within `timeout` or the listener failed.
  virtual std::unique_ptr<TcpConnection> accept(std::chrono::milliseconds timeout) = 0;
  // Without waiting: the next connection that is waiting. nullptr when none is, and then
  // `refused` says whether the system refused one (no file descriptors left).
  virtual std::unique_ptr<TcpConnection> accept_now(bool& refused) = 0;
  virtual void close() = 0;
  virtual std::intptr_t native_handle() const = 0;
};

// One socket to wait on and what it turned out to be ready for.
struct SocketWait {
  std::intptr_t socket = -1;  // native_handle() of a connection or a listener
  bool read = false;          // wait for bytes, a connection to accept, or the end
  bool write = false;         // wait for room to write
  bool readable = false;      // results; a hang-up or an error counts as readable
  bool writable = false;
};

// Waits until one of `sockets` is ready or `timeout` passes, and fills in the results.
// False on a system error (nothing is filled in then).
bool wait_for_sockets(std::vector<SocketWait>& sockets, std::chrono::milliseconds timeout);

// How many connections a listener lets wait to be accepted: the system's configured maximum
// (net.core.somaxconn on Linux, 4096 by default; SOMAXCONN elsewhere, which Windows takes as
// as many as it allows). A flood of local connections then fills the queue the system
// allows, and the listener's own cap on open connections decides the rest.
int listen_backlog();

// Listens on 127.0.0.1:`port` (0: a free port), with listen_backlog(). Windows gets exclusive use of the address,
// elsewhere the address may be reused right after an earlier listener closed. Throws
// std::runtime_error with the system's message when the port cannot be had.
std::unique_ptr<TcpListener> listen_loopback(std::uint16_t port);

// Connects to 127.0.0.1:`port`; nullptr when nothing listens there.
std::unique_ptr<TcpConnection> connect_loopback(std::uint16_t port);

}  // namespace tarvsd::platform
