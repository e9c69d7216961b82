/*
 * Keeps the process's one presence loop and starts, queries and stops it; for the sidecar it only
 * finds the program and prepares its start options. The loop and its finished flag are shared by
 * the globals and the detached thread, so both stay alive until the last user lets go. A stop
 * request goes through the loop, while the flag tells when its thread has come to its end.
 */
#include "presence/presence_start.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/names.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"
#include "presence/presence_loop.h"

namespace tarvsd {
namespace {

// Guards the two pointers below, which are set as a pair.
std::mutex g_mutex;
// The loop of this process, once started, and whether its thread has ended.
std::shared_ptr<PresenceLoop> g_loop;
std::shared_ptr<std::atomic<bool>> g_finished;

// Call with g_mutex held. The flag is false from before the thread starts, so a loop that has not
// yet entered run() already counts as running.
bool running_locked() { return g_loop && !g_finished->load(); }

}  // namespace

bool start_presence_thread(const std::string& backend_url, const std::filesystem::path& config_path) {
  std::lock_guard lock(g_mutex);
  if (running_locked()) return false;
  auto loop = std::make_shared<PresenceLoop>(presence_loop_config(backend_url, config_path));
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread([loop, finished] {
    platform::set_thread_name(PRESENCE_THREAD_NAME);
    loop->run();
    finished->store(true);
  }).detach();
  // Stored only once the thread exists: if std::thread throws, the globals still describe the
  // earlier loop.
  g_loop = loop;
  g_finished = finished;
  return true;
}

bool presence_thread_running() {
  std::lock_guard lock(g_mutex);
  return running_locked();
}

bool stop_presence_thread(std::chrono::milliseconds wait) {
  std::shared_ptr<std::atomic<bool>> finished;
  {
    // The lock covers only the request and the copy of the flag. Waiting happens without it, so
    // other callers are not held up meanwhile.
    std::lock_guard lock(g_mutex);
    if (!g_loop) return true;
    g_loop->request_stop();
    finished = g_finished;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The flag is tested before the deadline: with a wait of 0 a finished thread still gives true
  // and a running one gives false without sleeping.
  while (!finished->load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string presence_program_file_name() { return std::string(PRESENCE_PROGRAM) + platform::program_suffix(); }

std::optional<std::filesystem::path> presence_program(const AppEnvironment& env) {
  const auto program = env.launcher_dir / presence_program_file_name();
  // With the error code, a path that cannot be examined reads as no program instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(program, ec)) return program;
  return std::nullopt;
}

platform::ProcessOptions presence_sidecar_options(const std::filesystem::path& program, const std::string& backend_url,
                                                  const std::filesystem::path& config_path) {
  platform::ProcessOptions o;
  o.program = program;
  o.extra_env[ENV_BACKEND_URL] = backend_url;
  o.extra_env[ENV_CONFIG_PATH] = u8str(config_path);
  o.no_window = true;
  // Never outlives the launcher, however that ends.
  o.dies_with_parent = true;
  return o;
}

}  // namespace tarvsd
