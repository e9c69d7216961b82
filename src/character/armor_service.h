#pragma once
// The local armor service: HTTP/1.0 on 127.0.0.1, one request per connection, answered from
// the armor cache. Its client is outside the launcher; any program on the machine can
// connect, so connections are served side by side on one thread: each gets
// timings().armor_request_timeout to send its request head and at most 64 KiB of it, at most
// ARMOR_MAX_CONNECTIONS are open at once (a new one closes the oldest), and a request whose
// Host is not this service (a web page's, through DNS rebinding) is refused.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "character/armor_cache.h"
#include "platform/tcp_socket.h"

namespace tarvsd {

inline constexpr std::uint16_t ARMOR_SERVICE_PORT = 5051;

inline constexpr std::size_t ARMOR_MAX_CONNECTIONS = 128;

// Serves the connections of `listener` until `stop` is set.
void serve_armor_requests(platform::TcpListener& listener, const ArmorCache& cache, const std::atomic<bool>& stop);

class ArmorService {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port). Throws std::runtime_error when the port
  // cannot be had.
  ArmorService(const ArmorCache& cache, std::uint16_t port);
  // Stops serving and waits for the thread.
  ~ArmorService();
  ArmorService(const ArmorService&) = delete;
  ArmorService& operator=(const ArmorService&) = delete;

  std::uint16_t port() const { return listener_->port(); }
  // Serves on a thread named "tarvsd-armor-server" until stopped.
  void start();
  void stop();

 private:
  void serve();

  const ArmorCache& cache_;
  std::unique_ptr<platform::TcpListener> listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Starts the service of this launcher run on `port` (tests: 0, a free one), serving
// armor_cache(), on its own thread, the first time it is called; later calls do nothing.
// True when this call started it. When the port cannot be had (another program holds it)
// that first call throws std::runtime_error saying so, and the service is not tried again
// in this run.
bool start_armor_server(std::uint16_t port = ARMOR_SERVICE_PORT);

// The launcher ends: the service stops taking connections and its thread ends, waited for
// at most `wait`. True when it has ended (or never ran).
bool stop_armor_server(std::chrono::milliseconds wait);

enum class ArmorServerState { NotStarted, Starting, Listening, PortUnavailable };
// Where the service of this run stands.
ArmorServerState armor_server_state();

}  // namespace tarvsd
