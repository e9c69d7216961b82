#include "app/startup.h"

#include <mutex>
#include <vector>

#include "core/app_environment.h"
#include "core/log.h"
#include "core/names.h"
#include "net/deployment.h"
#include "net/http_client.h"
#include "platform/environment.h"
#include "platform/file_removal.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

namespace tarvsd {

namespace fs = std::filesystem;

namespace {

constexpr const char* UNPACK_PREFIX = "tarvsd-launcher-";
// Left in every unpack folder: a leftover is removed only when it holds this file.
constexpr const char* UNPACK_MARK = ".tarvsd-unpack";

std::mutex g_unpack_mutex;
fs::path g_unpack_dir;

void remove_quietly(const fs::path& dir) {
  std::error_code ec;
  platform::remove_tree(dir, ec);
}

// The steps both modes share, once the environment of the run is set.
StartupResult finish_prepare(const fs::path& executable) {
  set_deployment(apply_deployment_file(Deployment::build_defaults(), executable.parent_path() / DEPLOYMENT_FILE));
  http_global_init(find_ca_bundle());
  app_environment().user_config_dir();  // created now in packaged mode
  return {};
}

// The process id in an unpack folder's name ("tarvsd-launcher-<pid>-<unique>"), or 0.
long unpack_folder_owner(const std::string& name) {
  if (!name.starts_with(UNPACK_PREFIX)) return 0;
  const std::string rest = name.substr(std::string_view(UNPACK_PREFIX).size());
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9) return 0;
  long pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace

void remove_unpack_leftovers(const fs::path& temp_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Only folders of runs that have ended: another copy of the launcher may be running.
    const long owner = unpack_folder_owner(u8str(it->path().filename()));
    if (owner == 0 || platform::process_running(owner)) continue;
    // The temporary folder is shared: anyone may have put a folder of that name there.
    std::error_code remove_ec;
    platform::remove_own_marked_tree(it->path(), UNPACK_MARK, remove_ec);
  }
}

fs::path find_ca_bundle() {
  const auto env = app_environment();
  std::vector<fs::path> dirs{env.asset_root / "assets", env.launcher_dir / "bundled_assets", env.asset_root};
  // Beside the program, like deployment.json: a package that brings the bundle keeps it there
  // (the packaged launcher's own assets are only those built into it).
  if (!env.executable.empty()) dirs.push_back(env.executable.parent_path());
  for (const auto& dir : dirs) {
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
    // Earlier runs that ended without removing theirs (a crash, a file held open).
    std::error_code ec;
    remove_unpack_leftovers(fs::temp_directory_path(ec));
    dir = platform::make_private_temp_dir(UNPACK_PREFIX);
    const EmbeddedFile mark[] = {{UNPACK_MARK, ""}};
    unpack_embedded_files(mark, dir);
    unpack_embedded_files(assets, dir);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  AppEnvironment env = AppEnvironment::packaged(dir);
  env.executable = executable;
  set_app_environment(env);
  if (!failure.empty()) {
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
    dir.swap(g_unpack_dir);
  }
  if (!dir.empty()) remove_quietly(dir);
}

}  // namespace tarvsd
