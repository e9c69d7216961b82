#pragma once
// A real HTTP server on 127.0.0.1 for tests, on a free port, running on its own thread.
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace tarvsd::test {

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  httplib::Server& server() { return *server_; }
  // Starts listening; call after the routes are set.
  void start();
  int port() const { return port_; }
  std::string url(const std::string& path = "") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tarvsd::test
