/*
 * Restarts the packaged launcher with administrator rights, passing on the arguments stored by
 * set_launcher_arguments. The handover is announced before the new process is started, and
 * withdrawn when the start is declined or throws a std::exception.
 */
#include "core/elevation.h"

#include <mutex>

#include "core/app_environment.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/single_instance.h"
#include "platform/elevation.h"
#include "platform/environment.h"

namespace tarvsd {

namespace {

std::mutex g_args_mutex;
std::vector<std::string> g_args;

}  // namespace

bool dev_is_admin() {
  try {
    return platform::is_user_admin();
  } catch (...) {
    return false;
  }
}

void set_launcher_arguments(std::vector<std::string> args) {
  std::lock_guard lock(g_args_mutex);
  g_args = std::move(args);
}

bool dev_relaunch_elevated() {
  if (app_environment().mode != RunMode::Packaged) return false;
  // The elevated copy takes over once this launcher has closed.
  const InstanceNames instance = instance_names(user_config_dir());
  // Comes before the start because the elevated copy may already be running when relaunch_elevated
  // returns.
  announce_handover(instance);
  try {
    std::vector<std::string> args;
    {
      std::lock_guard lock(g_args_mutex);
      // Copied so that the lock is not held during the relaunch call.
      args = g_args;
    }
    if (platform::relaunch_elevated(platform::executable_path(), args)) return true;
    withdraw_handover(instance);  // declined, or no such restart on this system
    return false;
  } catch (const std::exception& e) {
    withdraw_handover(instance);
    log_line("elevation failed: " + repr(e));
    return false;
  }
}

}  // namespace tarvsd
