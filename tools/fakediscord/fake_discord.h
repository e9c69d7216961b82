#pragma once
// A stand-in for the Discord client's local IPC end: a UNIX socket "discord-ipc-0" in a
// given folder (on Windows the named pipe \\.\pipe\discord-ipc-0) that speaks Discord's
// frames (handshake, READY, SET_ACTIVITY, PING/PONG, CLOSE) and records every activity it
// receives. Options give the error answers a real client can send.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc_listener.h"

namespace tarvsd::fakediscord {

struct Options {
  std::filesystem::path folder;    // where discord-ipc-0 is made (Windows: not used)
  std::filesystem::path record;    // JSON lines, one per activity received; empty: none
  std::string client_id;           // when set, only this application id is let in
  bool invalid_client_id = false;  // every handshake closed with 4000 "Invalid Client ID"
  bool error_replies = false;      // every SET_ACTIVITY answered with evt "ERROR"
};

class FakeDiscord {
 public:
  explicit FakeDiscord(Options options);
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  // Listens; throws std::runtime_error when the socket or pipe cannot be made.
  void start();
  // Hangs up on everyone and removes the socket, as a quitting Discord does.
  void stop();
  // Hangs up on the connected clients but keeps listening.
  void drop_clients();

  // The socket's path, or the pipe's name on Windows.
  std::string address() const;
  // Every SET_ACTIVITY received: {"client_id", "pid", "activity"} (activity null: cleared).
  std::vector<nlohmann::json> activities() const;
  // Handshakes answered with READY.
  int ready_count() const;
  // Waits until at least `n` activities arrived; false on time-out.
  bool wait_for_activities(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Client;
  struct Talk {
    std::thread thread;
    int generation = 0;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void serve();
  void talk(std::unique_ptr<ClientLink> link, int generation, std::shared_ptr<std::atomic<bool>> done);
  void handle(Client& c, std::uint32_t op, const std::string& body);
  void send(Client& c, std::uint32_t op, const nlohmann::json& body);

  Options options_;
  std::unique_ptr<Listener> listener_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  // Clients of an older generation hang up: drop_clients() starts a new one.
  std::atomic<int> generation_{0};
  std::mutex talks_mutex_;
  std::vector<Talk> talks_;  // one thread per client
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> activities_;
  int ready_count_ = 0;
};

}  // namespace tarvsd::fakediscord
