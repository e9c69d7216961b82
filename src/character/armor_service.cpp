#include "character/armor_service.h"

#include <chrono>

#include "character/armor_http.h"
#include "core/timings.h"
#include "platform/environment.h"

namespace tarvsd {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds ACCEPT_WAKE{200};
constexpr milliseconds DRAIN_WAIT{500};
constexpr milliseconds FAILED_ACCEPT_PAUSE{20};
constexpr std::size_t DRAIN_MAX = 256 * 1024;

// Ends the connection after an answer. Bytes the client sent but we did not read would make
// the system reset the connection, and the client could lose the answer: read them first,
// for a short while.
void finish(platform::TcpConnection& c) {
  c.shutdown_write();
  const auto deadline = Clock::now() + DRAIN_WAIT;
  std::size_t drained = 0;
  while (drained < DRAIN_MAX) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    auto chunk = c.read_some(16384, left);
    if (!chunk || chunk->empty()) break;
    drained += chunk->size();
  }
  c.close();
}

}  // namespace

void serve_armor_requests(platform::TcpListener& listener, const ArmorCache& cache, const std::atomic<bool>& stop) {
  while (!stop) {
    auto connection = listener.accept(ACCEPT_WAKE);
    if (!connection) {
      std::this_thread::sleep_for(FAILED_ACCEPT_PAUSE);  // never spin on a failing listener
      continue;
    }
    try {
      serve_armor_connection(*connection, cache);
    } catch (...) {
      // One bad exchange never ends the service.
    }
  }
}

void serve_armor_connection(platform::TcpConnection& c, const ArmorCache& cache) {
  const auto deadline = Clock::now() + timings().armor_request_timeout;
  std::string received;
  for (;;) {
    const HeadState state = request_head_state(received);
    if (state == HeadState::Complete) break;
    if (state == HeadState::LineTooLong || state == HeadState::HeadTooLarge) {
      c.write_all(armor_limit_answer(state));
      finish(c);
      return;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      c.close();  // too slow: no answer
      return;
    }
    auto chunk = c.read_some(4096, left);
    if (!chunk) {
      c.close();
      return;
    }
    if (chunk->empty()) break;  // the client ended its side: answer what came
    received += *chunk;
  }
  if (auto answer = armor_service_answer(received, cache)) c.write_all(*answer);
  finish(c);
}

ArmorService::ArmorService(const ArmorCache& cache, std::uint16_t port)
    : cache_(cache), listener_(platform::listen_loopback(port)) {}

ArmorService::~ArmorService() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void ArmorService::start() {
  thread_ = std::thread([this] {
    platform::set_thread_name("tarvsd-armor-server");
    serve();
  });
}

void ArmorService::stop() { stop_ = true; }

void ArmorService::serve() { serve_armor_requests(*listener_, cache_, stop_); }

namespace {
std::atomic<ArmorServerState> g_server_state{ArmorServerState::NotStarted};
}  // namespace

bool start_armor_server() {
  static const std::atomic<bool> never{false};
  ArmorServerState expected = ArmorServerState::NotStarted;
  if (!g_server_state.compare_exchange_strong(expected, ArmorServerState::Starting)) return false;
  std::thread([] {
    platform::set_thread_name("tarvsd-armor-server");
    std::unique_ptr<platform::TcpListener> listener;
    try {
      listener = platform::listen_loopback(ARMOR_SERVICE_PORT);
    } catch (...) {
      g_server_state = ArmorServerState::PortUnavailable;  // no service in this run
      return;
    }
    g_server_state = ArmorServerState::Listening;
    serve_armor_requests(*listener, armor_cache(), never);
  }).detach();
  return true;
}

ArmorServerState armor_server_state() { return g_server_state; }

}  // namespace tarvsd
