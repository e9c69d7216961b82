#include "character/armor_service.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "character/armor_http.h"
#include "core/timings.h"
#include "platform/environment.h"

namespace tarvsd {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds ACCEPT_WAKE{200};
constexpr milliseconds DRAIN_WAIT{500};
constexpr milliseconds FAILED_WAIT_PAUSE{20};
constexpr std::size_t DRAIN_MAX = 256 * 1024;
constexpr std::size_t READ_BLOCK = 16384;

// One client's connection, from its acceptance to its close.
struct Exchange {
  enum class Phase { Reading, Writing, Draining, Done };
  std::unique_ptr<platform::TcpConnection> connection;
  Clock::time_point deadline;
  Phase phase = Phase::Reading;
  std::string received;
  std::string answer;
  std::size_t sent = 0;
  std::size_t drained = 0;
};

class ArmorServer {
 public:
  ArmorServer(platform::TcpListener& listener, const ArmorCache& cache) : listener_(listener), cache_(cache) {}

  // One round: waits for whatever comes first (a connection, bytes, room to write, a
  // deadline) and moves every connection on as far as it can go without waiting.
  void run_once() {
    std::vector<platform::SocketWait> waits;
    waits.push_back({.socket = listener_.native_handle(), .read = true});
    Clock::time_point wake = Clock::now() + ACCEPT_WAKE;
    for (const Exchange& e : open_) {
      waits.push_back({.socket = e.connection->native_handle(),
                       .read = e.phase != Exchange::Phase::Writing,
                       .write = e.phase == Exchange::Phase::Writing});
      wake = std::min(wake, e.deadline);
    }
    const auto timeout = std::chrono::ceil<milliseconds>(std::max(wake - Clock::now(), Clock::duration::zero()));
    if (!platform::wait_for_sockets(waits, timeout)) {
      std::this_thread::sleep_for(FAILED_WAIT_PAUSE);  // never spin on a failing wait
      return;
    }
    for (std::size_t i = 0; i < open_.size(); ++i) {
      const platform::SocketWait& w = waits[i + 1];
      if (w.readable || w.writable) step(open_[i]);
    }
    const auto now = Clock::now();
    for (Exchange& e : open_) {
      if (e.phase != Exchange::Phase::Done && now >= e.deadline) {
        // Too slow: a request that never came whole gets no answer; an answer or its end
        // that the client does not take is dropped.
        e.connection->close();
        e.phase = Exchange::Phase::Done;
      }
    }
    drop_done();
    if (waits[0].readable) accept_waiting();
  }

 private:
  void accept_waiting() {
    for (std::size_t taken = 0; taken < ARMOR_MAX_CONNECTIONS; ++taken) {
      bool refused = false;
      auto connection = listener_.accept_now(refused);
      if (!connection) {
        // No descriptor left: a client makes room for the ones waiting.
        if (refused && !open_.empty()) {
          make_room();
          continue;
        }
        if (refused) std::this_thread::sleep_for(FAILED_WAIT_PAUSE);
        return;
      }
      if (open_.size() >= ARMOR_MAX_CONNECTIONS) make_room();
      Exchange e;
      e.connection = std::move(connection);
      e.deadline = Clock::now() + timings().armor_request_timeout;
      open_.push_back(std::move(e));
    }
  }

  // Closes one connection. A flood of connections that send nothing must not push out the
  // game's request: the oldest silent one goes first (looked at once more: bytes that came
  // meanwhile are read, and a request that came whole is answered), then one whose answer
  // is out, and only when every connection is sending, the oldest.
  void make_room() {
    for (Exchange& e : open_) {
      if (e.phase != Exchange::Phase::Reading || !e.received.empty()) continue;
      read_request(e);
      if (e.phase == Exchange::Phase::Reading && e.received.empty()) {
        finish(e);
        break;
      }
      if (e.phase == Exchange::Phase::Done) break;  // it went on its own
      if (e.phase == Exchange::Phase::Writing) write_answer(e);
    }
    if (!drop_done()) {
      auto victim = std::find_if(open_.begin(), open_.end(),
                                 [](const Exchange& e) { return e.phase == Exchange::Phase::Draining; });
      finish(victim != open_.end() ? *victim : open_.front());
      drop_done();
    }
  }

  bool drop_done() {
    return std::erase_if(open_, [](const Exchange& e) { return e.phase == Exchange::Phase::Done; }) > 0;
  }

  void step(Exchange& e) {
    if (e.phase == Exchange::Phase::Reading) read_request(e);
    if (e.phase == Exchange::Phase::Writing) write_answer(e);
    if (e.phase == Exchange::Phase::Draining) drain(e);
  }

  void read_request(Exchange& e) {
    for (;;) {
      const HeadState state = request_head_state(e.received);
      if (state == HeadState::Complete) return answer(e, armor_service_answer(e.received, cache_, listener_.port()));
      if (state == HeadState::LineTooLong || state == HeadState::HeadTooLarge)
        return answer(e, armor_limit_answer(state));
      platform::ReadNow got = e.connection->read_now(READ_BLOCK);
      switch (got.kind) {
        case platform::ReadNow::Kind::Data:
          e.received += got.bytes;
          continue;
        case platform::ReadNow::Kind::Nothing:
          return;
        case platform::ReadNow::Kind::End:  // the client ended its side: answer what came
          return answer(e, armor_service_answer(e.received, cache_, listener_.port()));
        case platform::ReadNow::Kind::Failed:
          return finish(e);
      }
    }
  }

  void answer(Exchange& e, std::optional<std::string> text) {
    if (!text) return begin_drain(e);  // no request at all: just close
    e.answer = std::move(*text);
    e.phase = Exchange::Phase::Writing;
    e.deadline = Clock::now() + DRAIN_WAIT;
  }

  void write_answer(Exchange& e) {
    while (e.sent < e.answer.size()) {
      const auto n = e.connection->write_now(std::string_view(e.answer).substr(e.sent));
      if (!n) return finish(e);
      if (*n == 0) return;
      e.sent += *n;
    }
    begin_drain(e);
  }

  // Ends the connection after an answer. Bytes the client sent but we did not read would
  // make the system reset the connection, and the client could lose the answer: read them
  // first, for a short while.
  void begin_drain(Exchange& e) {
    e.connection->shutdown_write();
    e.phase = Exchange::Phase::Draining;
    e.deadline = Clock::now() + DRAIN_WAIT;
  }

  void drain(Exchange& e) {
    for (;;) {
      platform::ReadNow got = e.connection->read_now(READ_BLOCK);
      if (got.kind == platform::ReadNow::Kind::Nothing) return;
      if (got.kind != platform::ReadNow::Kind::Data) return finish(e);
      e.drained += got.bytes.size();
      if (e.drained >= DRAIN_MAX) return finish(e);
    }
  }

  void finish(Exchange& e) {
    e.connection->close();
    e.phase = Exchange::Phase::Done;
  }

  platform::TcpListener& listener_;
  const ArmorCache& cache_;
  std::vector<Exchange> open_;  // oldest first
};

}  // namespace

void serve_armor_requests(platform::TcpListener& listener, const ArmorCache& cache, const std::atomic<bool>& stop) {
  ArmorServer server(listener, cache);
  while (!stop) {
    try {
      server.run_once();
    } catch (...) {
      // One bad exchange never ends the service.
    }
  }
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
std::atomic<bool> g_server_stop{false};
std::atomic<bool> g_server_ended{false};
}  // namespace

bool start_armor_server(std::uint16_t port) {
  ArmorServerState expected = ArmorServerState::NotStarted;
  if (!g_server_state.compare_exchange_strong(expected, ArmorServerState::Starting)) return false;
  // The port is taken here, so the caller learns at once when another program holds it:
  // the game would then ask that program for the player's armor.
  std::shared_ptr<platform::TcpListener> listener;
  try {
    listener = platform::listen_loopback(port);
  } catch (const std::exception& e) {
    g_server_state = ArmorServerState::PortUnavailable;  // no service in this run
    g_server_ended = true;
    throw std::runtime_error(fmt::format("127.0.0.1:{} is held by another program ({})", port, e.what()));
  }
  g_server_state = ArmorServerState::Listening;
  std::thread([listener] {
    platform::set_thread_name("tarvsd-armor-server");
    serve_armor_requests(*listener, armor_cache(), g_server_stop);
    g_server_ended = true;
  }).detach();
  return true;
}

bool stop_armor_server(milliseconds wait) {
  if (g_server_state == ArmorServerState::NotStarted) return true;
  g_server_stop = true;
  const auto deadline = Clock::now() + wait;
  while (!g_server_ended) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

ArmorServerState armor_server_state() { return g_server_state; }

}  // namespace tarvsd
