#pragma once
// TCP on the IPv4 loopback address: a listener for the launcher's local services and a
// client connection (tests and tools). Nothing here listens on another interface.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvsd::platform {

class TcpConnection {
 public:
  virtual ~TcpConnection() = default;
  // Up to `max` bytes as soon as some arrive: "" when the peer closed its side, nothing on
  // an error or when `timeout` passed without a byte.
  virtual std::optional<std::string> read_some(std::size_t max, std::chrono::milliseconds timeout) = 0;
  // Writes all bytes; false when the peer is gone.
  virtual bool write_all(std::string_view bytes) = 0;
  // Ends our sending side; the peer reads the end of the stream.
  virtual void shutdown_write() = 0;
  virtual void close() = 0;
};

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  virtual std::uint16_t port() const = 0;
  // The next connection; nullptr when none came within `timeout` or the listener failed.
  virtual std::unique_ptr<TcpConnection> accept(std::chrono::milliseconds timeout) = 0;
  virtual void close() = 0;
};

// Listens on 127.0.0.1:`port` (0: a free port). Windows gets exclusive use of the address,
// elsewhere the address may be reused right after an earlier listener closed. Throws
// std::runtime_error with the system's message when the port cannot be had.
std::unique_ptr<TcpListener> listen_loopback(std::uint16_t port);

// Connects to 127.0.0.1:`port`; nullptr when nothing listens there.
std::unique_ptr<TcpConnection> connect_loopback(std::uint16_t port);

}  // namespace tarvsd::platform
