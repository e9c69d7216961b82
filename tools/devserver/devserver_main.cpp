// The stand-in backend: serves a data folder on the loopback address until interrupted.
//   tarvsd-devserver --data DIR [--port 8765] [--rate-mbps 0]   (rate in MB/s; 0: as fast as possible)
//                    [--token HEX]   (the character routes' token; default: the data folder's)
//                    [--delay-ms N]  (every answer waits N ms first: a distant server)
//                    [--request-log FILE]  (one JSON line per request: path, connection, times)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "character_routes.h"
#include "data_server.h"
#include "market_routes.h"
#include "presence_routes.h"
#include "request_log.h"

int main(int argc, char** argv) {
  std::string data, port = "8765", rate = "0", token, delay = "0", request_log;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--data") data = argv[i + 1];
    else if (key == "--port") port = argv[i + 1];
    else if (key == "--rate-mbps") rate = argv[i + 1];
    else if (key == "--token") token = argv[i + 1];
    else if (key == "--delay-ms") delay = argv[i + 1];
    else if (key == "--request-log") request_log = argv[i + 1];
  }
  if (data.empty()) {
    std::fprintf(stderr,
                 "usage: tarvsd-devserver --data DIR [--port 8765] [--rate-mbps 0] [--token HEX] [--delay-ms 0]\n"
                 "       [--request-log FILE]\n");
    return 2;
  }
  httplib::Server server;
  tarvsd::devserver::add_character_routes(server, data, token);
  tarvsd::devserver::add_market_routes(server);
  tarvsd::devserver::register_presence_routes(server, data);
  tarvsd::devserver::serve_folder(server, data, std::atof(rate.c_str()) * 1e6);
  server.set_keep_alive_max_count(1000);  // a chunked download reuses one connection
  // Requests held by the delay, and idle kept connections, each take a thread: enough of them
  // that a client's parallel requests are not queued behind each other.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Headers and body go out in separate writes: without this, the body waits for the
  // client's delayed acknowledgement (40 ms), which no real server adds.
  server.set_tcp_nodelay(true);
  tarvsd::devserver::add_request_log(server, std::chrono::milliseconds(std::atol(delay.c_str())), request_log,
                                     [](const httplib::Request& req, const httplib::Response& res) {
                                       const std::string range =
                                           req.has_header("Range") ? " " + req.get_header_value("Range") : "";
                                       std::printf("%d %s%s\n", res.status, req.path.c_str(), range.c_str());
                                       std::fflush(stdout);
                                     });
  const int p = std::atoi(port.c_str());
  if (!server.bind_to_port("127.0.0.1", p)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", p);
    return 1;
  }
  std::printf("serving %s on http://127.0.0.1:%d/\n", data.c_str(), p);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
