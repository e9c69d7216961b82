/*
 * Sets up the process-wide state of a run: each prepare function installs its environment, then
 * shares the remaining steps. The environment has to come first, since the certificate search and
 * the settings folder are both looked up through it. A packaged run also remembers its unpacked
 * folder until end_run deletes it.
 */
#include "core/startup.h"

#include <mutex>

#include "core/app_environment.h"
#include "core/deployment.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/names.h"
#include "platform/environment.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

std::mutex g_unpack_mutex;
fs::path g_unpack_dir;

void remove_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The steps both modes share, once the environment of the run is set.
StartupResult finish_prepare(const fs::path& executable) {
  set_deployment(apply_deployment_file(Deployment::build_defaults(), executable.parent_path() / DEPLOYMENT_FILE));
  http_global_init(find_ca_bundle());
  app_environment().user_config_dir();  // created now in packaged mode
  return {};
}

}  // namespace

fs::path find_ca_bundle() {
  const auto env = app_environment();
  // The first folder that holds the file wins; a folder that cannot be looked at counts as not
  // having it.
  for (const auto& dir : {env.asset_root / "assets", env.launcher_dir / "bundled_assets", env.asset_root}) {
    std::error_code ec;
    auto p = dir / "cacert.pem";
    if (fs::is_regular_file(p, ec)) return p;
  }
  return {};
}

StartupResult prepare_run(const fs::path& executable) {
  AppEnvironment env = AppEnvironment::development(executable.parent_path());
  env.executable = executable;
  set_app_environment(env);
  return finish_prepare(executable);
}

StartupResult prepare_packaged_run(const fs::path& executable, std::span<const EmbeddedFile> assets) {
  fs::path dir;
  std::string failure;
  try {
    dir = platform::make_private_temp_dir("tarvsd-launcher-");
    unpack_embedded_files(assets, dir);
  } catch (const std::exception& e) {
    // Kept as text so that the environment is set before the failure is logged and returned.
    failure = e.what();
  }
  AppEnvironment env = AppEnvironment::packaged(dir);
  env.executable = executable;
  set_app_environment(env);
  if (!failure.empty()) {
    // Still empty when creating the folder itself failed; otherwise a partly unpacked folder is
    // cleared away.
    if (!dir.empty()) remove_quietly(dir);
    const std::string message = "Cannot unpack the launcher's files: " + failure;
    log_line(message);
    return {false, message};
  }
  {
    std::lock_guard lock(g_unpack_mutex);
    g_unpack_dir = dir;
  }
  return finish_prepare(executable);
}

void end_run() {
  fs::path dir;
  {
    std::lock_guard lock(g_unpack_mutex);
    // The swap empties the shared path, so a second call finds nothing to delete, and the slow
    // removal runs outside the lock.
    dir.swap(g_unpack_dir);
  }
  if (!dir.empty()) remove_quietly(dir);
}

}  // namespace tarvsd
