/*
 * Times each request by pairing two httplib hooks: the pre-routing handler stores the arrival time
 * under the client's port, and the logger, which httplib runs once the response is written, takes
 * it out again and appends a JSON line. Both lambdas hold the same Notes through a shared_ptr, so
 * it lives as long as either hook does. Its mutex guards the map, the counter and the writing.
 */
#include "request_log.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace tarvsd::devserver {
namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

struct Notes {
  std::mutex mutex;
  // A connection carries one request at a time: its port names the request in flight.
  std::map<int, double> received;
  long long count = 0;
  std::FILE* out = nullptr;
};

}  // namespace

void add_request_log(httplib::Server& server, std::chrono::milliseconds delay, const std::filesystem::path& file,
                     httplib::Logger also) {
  auto notes = std::make_shared<Notes>();
  if (!file.empty()) notes->out = std::fopen(file.string().c_str(), "a");
  server.set_pre_routing_handler([notes, delay](const httplib::Request& req, httplib::Response&) {
    {
      std::lock_guard lock(notes->mutex);
      notes->received[req.remote_port] = now_ms();
    }
    // Sleeps with the mutex released, so delayed requests on several threads wait side by side.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_logger([notes, also = std::move(also)](const httplib::Request& req, const httplib::Response& res) {
    const double answered = now_ms();
    if (also) also(req, res);
    std::lock_guard lock(notes->mutex);
    // A port with no stored arrival takes the answer time, giving a duration of zero.
    const double received = notes->received.count(req.remote_port) ? notes->received[req.remote_port] : answered;
    notes->received.erase(req.remote_port);
    ++notes->count;
    // Erasing and counting come first, so the map does not grow when there is no open file.
    if (!notes->out) return;
    const nlohmann::json line = {{"n", notes->count},       {"path", req.path},        {"status", res.status},
                                 {"port", req.remote_port}, {"received_ms", received}, {"answered_ms", answered}};
    std::fprintf(notes->out, "%s\n", line.dump().c_str());
    std::fflush(notes->out);
  });
}

}  // namespace tarvsd::devserver
