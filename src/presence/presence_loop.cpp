/*
 * Drives the presence: run repeats a pass and a pause until stop_ is set. A pass first makes sure
 * of a Discord connection, then asks the tracker for the state and sends or clears the activity.
 * discord_ is set only after a completed handshake, so a non-null pointer means a connection to
 * use. cleared_, last_key_ and joined_at_ describe what Discord was last told and must be reset
 * together with the connection.
 */
#include "presence/presence_loop.h"

#include <thread>

#include "net/deployment.h"
#include "core/names.h"
#include "core/timings.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace {
constexpr const char* CLIENT_ID_PLACEHOLDER = "PASTE_";
}

PresenceLoopConfig presence_loop_config(const std::string& backend_url,
                                        const std::optional<std::filesystem::path>& config_path) {
  PresenceLoopConfig c;
  c.backend_url = backend_url;
  c.config_path = config_path;
  c.client_id = deployment().CLIENT_ID;
  c.large_image_key = deployment().LARGE_IMAGE_KEY;
  c.pid = platform::current_process_id();
  return c;
}

PresenceLoop::PresenceLoop(PresenceLoopConfig config) : config_(std::move(config)) {
  // The sidecar receives the settings file through its environment.
  if (!config_.config_path || config_.config_path->empty()) {
    config_.config_path.reset();
    if (auto env = platform::env_var(ENV_CONFIG_PATH); env && !env->empty()) config_.config_path = u8path(*env);
  }
  // The lookups come before the tracker, which keeps a reference to them, and they must outlive
  // it.
  lookups_ = std::make_unique<PresenceLookups>(presence_backend_url(config_.backend_url, config_.sources.trace),
                                               config_.sources.now);
  tracker_ =
      std::make_unique<GameStateTracker>(config_.sources, *lookups_, config_.config_path, config_.large_image_key);
}

PresenceLoop::~PresenceLoop() {
  if (discord_) discord_->close();
}

PresenceLoop::Outcome PresenceLoop::run() {
  const auto& trace = config_.sources.trace;
  // Without a real application id no handshake is attempted and no pass runs.
  if (config_.client_id.starts_with(CLIENT_ID_PLACEHOLDER)) {
    trace("no Discord application id: fill in CLIENT_ID (deployment.json) with the application id of the mod.");
    return Outcome::NoClientId;
  }
  running_.store(true);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timings().presence_pass).count();
  trace("starting (v3). backend " + lookups_->api_base() + ". polling every " + std::to_string(seconds) +
        "s. Ctrl-C to stop.");
  // Only for the trace; the tracker searches again on each pass, so a log that appears later is
  // still found.
  const auto log = tracker_->find_rgl_log();
  trace("rgl_log: " + (log ? u8str(*log) : std::string("(not found - server detection will be limited)")));
  while (!stop_.load()) {
    pass();
    pause();
  }
  if (discord_) discord_->close();
  discord_.reset();
  running_.store(false);
  return Outcome::Stopped;
}

bool PresenceLoop::connect_discord() {
  const auto& trace = config_.sources.trace;
  // Held locally until connect returns, so a failed handshake destroys the client and leaves
  // discord_ empty for the next pass.
  auto client =
      std::make_unique<DiscordIpcClient>(config_.client_id, config_.pid, config_.connect, config_.reply_timeout);
  try {
    client->connect();
    discord_ = std::move(client);
    return true;
  } catch (const DiscordIpcError& e) {
    if (e.group() == DiscordIpcError::Group::NotReachable)
      trace("Discord not reachable (" + e.kind() + "); retrying...");
    else trace("unexpected error during connect: " + e.kind() + ": " + e.what());
  } catch (const std::exception& e) {
    trace(std::string("unexpected error during connect: Error: ") + e.what());
  }
  return false;
}

void PresenceLoop::drop_connection() {
  if (discord_) discord_->close();
  discord_.reset();
  // The activity went with the connection, so there is nothing to clear. With no last key, the
  // next record counts as new and its timer starts afresh.
  cleared_ = true;
  last_key_.reset();
  joined_at_.reset();
}

void PresenceLoop::pass() {
  const auto& trace = config_.sources.trace;
  if (!discord_) {
    // Without Discord the pass ends here, before processes, log or backend are looked at. The next
    // try comes after the pause.
    if (!connect_discord()) return;
    trace("connected to Discord.");
  }
  std::optional<PresenceRecord> record;
  try {
    record = tracker_->detect_state();
    if (!record) {
      // The clear is sent once per closed game. If it throws, cleared_ stays false and the next
      // pass sends it again.
      if (!cleared_) {
        discord_->clear_activity();
        trace("Warband not running - cleared status.");
        cleared_ = true;
        last_key_.reset();
        joined_at_.reset();
      }
      return;
    }
    // An empty last_key_ differs from any key, so the first record after a connect or a closed
    // game also sets the start time.
    if (record->activity_key != last_key_) {
      joined_at_ = static_cast<long long>(config_.sources.now());
      // Noted before sending: if Discord refuses the update, the next pass sends it with the same
      // start time and does not trace the change again.
      last_key_ = record->activity_key;
      trace("now: " + record->details + " | " + record->state);
    }
    // Sent on every pass, changed or not.
    discord_->set_activity(
        {record->details, record->state, record->large_image, record->large_text, joined_at_.value_or(0)});
    cleared_ = false;
  } catch (const DiscordIpcError& e) {
    if (e.group() == DiscordIpcError::Group::PipeClosed) {
      trace("Discord pipe closed (" + e.kind() + ") - will reconnect.");
      drop_connection();
      return;
    }
    // Discord is there but did not take the request: try again next pass. An activity may
    // be showing, so the next closed game clears it.
    trace("Discord did not take the update (" + e.kind() + ": " + e.what() + ")");
    // A record means the failure came from set_activity; without one it was the clear, and the
    // flag is still false.
    if (record) cleared_ = false;
  } catch (const std::exception& e) {
    // Failures outside the Discord client leave the connection and the flags alone; the next pass
    // simply tries again.
    trace(std::string("presence pass failed: ") + e.what());
  }
}

void PresenceLoop::pause() {
  using namespace std::chrono;
  // Counted from the end of the pass, so the time a pass takes adds to the interval. The steady
  // clock keeps it free of changes to the system time.
  const auto until = steady_clock::now() + timings().presence_pass;
  while (!stop_.load()) {
    const auto left = until - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return;
    // Short naps let a stop request through within about 50 ms: with 120 ms left it sleeps 50, 50
    // and 20.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(left, milliseconds(50)));
  }
}

}  // namespace tarvsd
