#pragma once
// A Discord Rich Presence client over the local IPC transport of the platform seam:
// handshake and READY, SET_ACTIVITY (with a nonce and our process id), clearing it, and
// closing. Every frame goes out in one write; PINGs from Discord are answered.
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/settings.h"
#include "platform/ipc_transport.h"
#include "presence/discord_frame.h"

namespace tarvsd {

class DiscordIpcError : public std::runtime_error {
 public:
  enum class Group {
    NotReachable,  // no Discord, no pipe, or a pipe that hangs up at once
    PipeClosed,    // the connection was closed, broken or reset (or its stream is unusable)
    Other,         // an error answer, an answer that did not come, a refused client id
  };
  DiscordIpcError(Group group, std::string kind, const std::string& message)
      : std::runtime_error(message), group_(group), kind_(std::move(kind)) {}
  Group group() const { return group_; }
  const std::string& kind() const { return kind_; }

 private:
  Group group_;
  std::string kind_;
};

struct DiscordActivity {
  std::string details;
  std::string state;
  std::string large_image;
  std::string large_text;
  long long start = 0;  // seconds since the Unix epoch; Discord shows the time since
};

// The SET_ACTIVITY request; `activity` nothing clears it.
Json set_activity_request(long pid, const DiscordActivity* activity, const std::string& nonce);

class DiscordIpcClient {
 public:
  using Connector = std::function<std::unique_ptr<platform::IpcConnection>()>;

  // `reply_timeout` bounds each wait for an answer and each write.
  DiscordIpcClient(std::string client_id, long pid, Connector connect = platform::connect_discord_ipc,
                   std::chrono::milliseconds reply_timeout = std::chrono::milliseconds(5000));
  ~DiscordIpcClient();

  // Connects and shakes hands; returns once Discord said READY. Throws DiscordIpcError.
  void connect();
  // Throw DiscordIpcError.
  void set_activity(const DiscordActivity& activity);
  void clear_activity();
  // Says goodbye and closes; never fails.
  void close() noexcept;

 private:
  void send(DiscordOp op, const Json& body);
  // The next frame that is not a PING (those are answered here).
  std::pair<DiscordOp, Json> receive(std::chrono::steady_clock::time_point deadline);
  void request(const Json& body);

  std::string client_id_;
  long pid_;
  Connector connector_;
  std::chrono::milliseconds reply_timeout_;
  std::unique_ptr<platform::IpcConnection> conn_;
};

}  // namespace tarvsd
