/*
 * Holds a matching request for the whole stall, blocking the server thread that runs it, then
 * answers 504 with plain text.
 */
#include "market_routes.h"

#include <thread>

namespace tarvsd::devserver {

void add_market_routes(httplib::Server& server, std::chrono::milliseconds stall) {
  server.Get(MARKET_STALL_PATH, [stall](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(stall);
    res.status = 504;
    res.set_content("picture stalled", "text/plain");
  });
}

}  // namespace tarvsd::devserver
