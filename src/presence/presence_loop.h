#pragma once
// The presence loop: every pass asks the tracker what the player does and shows it on
// their Discord profile; when the game is closed the status is cleared once. It keeps the
// Discord connection and rebuilds it when Discord starts, quits or hangs up. The same loop
// runs on a thread of the packaged launcher and as the sidecar program.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "presence/discord_ipc_client.h"
#include "presence/game_state_tracker.h"
#include "presence/presence_lookups.h"
#include "presence/presence_sources.h"

namespace tarvsd {

struct PresenceLoopConfig {
  std::string backend_url;                           // empty: TARVSD_BACKEND_URL, else the deployment's
  std::optional<std::filesystem::path> config_path;  // nothing: TARVSD_CONFIG_PATH when set
  std::string client_id;                             // Discord application id
  std::string large_image_key;
  PresenceSources sources = PresenceSources::system();
  DiscordIpcClient::Connector connect = platform::connect_discord_ipc;
  long pid = 0;
  std::chrono::milliseconds reply_timeout{5000};
};

// The deployment's application id and art key, this process's id and the system's sources.
PresenceLoopConfig presence_loop_config(const std::string& backend_url,
                                        const std::optional<std::filesystem::path>& config_path);

class PresenceLoop {
 public:
  explicit PresenceLoop(PresenceLoopConfig config);
  ~PresenceLoop();

  enum class Outcome {
    Stopped,     // request_stop() was called
    NoClientId,  // the application id is still the placeholder
  };
  // Runs until request_stop(); a pass every timings().presence_pass.
  Outcome run();
  // Ends run() at its next pause. Only stores a flag, so a signal handler may call it.
  void request_stop() noexcept { stop_.store(true); }
  bool running() const { return running_.load(); }

  // One pass without the pause: connect when not connected, then show or clear.
  void pass();

  const std::string& backend_url() const { return lookups_->api_base(); }
  const std::optional<std::filesystem::path>& config_path() const { return config_.config_path; }

 private:
  bool connect_discord();
  void drop_connection();
  void pause();

  PresenceLoopConfig config_;
  std::unique_ptr<PresenceLookups> lookups_;
  std::unique_ptr<GameStateTracker> tracker_;
  std::unique_ptr<DiscordIpcClient> discord_;
  std::optional<std::string> last_key_;
  std::optional<long long> joined_at_;
  bool cleared_ = true;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
};

}  // namespace tarvsd
