/*
 * Wraps an httplib server: start() binds, then listens on a thread, and the destructor stops and
 * joins it.
 */
#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace tarvsd::test {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

void LoopbackServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("no loopback port");
  // Binding came first, so port_ is known before the thread runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  server_->stop();
  // Not joinable if start() never ran.
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tarvsd::test
