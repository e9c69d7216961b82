/*
 * Holds the environment of the run in one mutex-guarded slot and derives the per-user paths from
 * it. Readers get a copy, so the lock is not held while the user folder is created, and a later
 * set_app_environment does not alter copies already handed out. settings_path and log_path go
 * through user_config_dir, so they try to create that folder too when packaged.
 */
#include "core/app_environment.h"

#include <memory>
#include <mutex>

#include "core/names.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace {

std::mutex g_env_mutex;
// Callers hold g_env_mutex for as long as they use the reference. Read before anything is set, the
// slot holds a development environment for the working directory.
AppEnvironment& env_slot() {
  static AppEnvironment env = AppEnvironment::development(std::filesystem::current_path());
  return env;
}

}  // namespace

AppEnvironment AppEnvironment::development(const std::filesystem::path& launcher_dir) {
  AppEnvironment e;
  e.mode = RunMode::Development;
  e.launcher_dir = launcher_dir;
  // parent_path works on the text alone: app/launcher gives app, but app/launcher/ gives
  // app/launcher.
  e.asset_root = launcher_dir.parent_path();
  return e;
}

AppEnvironment AppEnvironment::packaged(const std::filesystem::path& unpack_dir) {
  AppEnvironment e;
  e.mode = RunMode::Packaged;
  e.launcher_dir = unpack_dir;
  e.asset_root = unpack_dir;
  return e;
}

std::filesystem::path AppEnvironment::user_config_dir() const {
  if (mode == RunMode::Development) return launcher_dir;
  std::filesystem::path base;
  if (auto appdata = platform::env_var("APPDATA"); appdata && !appdata->empty()) base = u8path(*appdata);
  else base = platform::home_dir();
  auto dir = base / USER_DIR_NAME;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure leaves writes to fail quietly
  return dir;
}

std::filesystem::path AppEnvironment::settings_path() const { return user_config_dir() / SETTINGS_FILE; }
std::filesystem::path AppEnvironment::log_path() const { return user_config_dir() / LOG_FILE; }

void set_app_environment(const AppEnvironment& env) {
  std::lock_guard lock(g_env_mutex);
  env_slot() = env;
}

AppEnvironment app_environment() {
  std::lock_guard lock(g_env_mutex);
  return env_slot();
}

std::filesystem::path user_config_dir() { return app_environment().user_config_dir(); }
std::filesystem::path asset_root() { return app_environment().asset_root; }

}  // namespace tarvsd
