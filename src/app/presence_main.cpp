// The presence sidecar: the presence loop as a console program, started by the launcher in
// development mode (or by hand). It reads TARVSD_BACKEND_URL and TARVSD_CONFIG_PATH from its
// environment and deployment.json from beside itself; Ctrl-C ends it.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/app_environment.h"
#include "net/deployment.h"
#include "net/http_client.h"
#include "core/log.h"
#include "core/names.h"
#include "app/startup.h"
#include "platform/environment.h"
#include "presence/presence_loop.h"

namespace {

tarvsd::PresenceLoop* g_loop = nullptr;
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) {
  g_interrupted = 1;
  if (g_loop) g_loop->request_stop();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvsd;
  auto exe = platform::executable_path();
  if (exe.empty() && argc > 0) exe = std::filesystem::absolute(argv[0]);
  set_app_environment(AppEnvironment::development(exe.parent_path()));
  set_deployment(apply_deployment_file(Deployment::build_defaults(), exe.parent_path() / DEPLOYMENT_FILE));
  http_global_init(find_ca_bundle());

  PresenceLoop loop(presence_loop_config("", std::nullopt));
  g_loop = &loop;
  std::signal(SIGINT, on_interrupt);
  const PresenceLoop::Outcome outcome = loop.run();
  g_loop = nullptr;
  if (outcome == PresenceLoop::Outcome::NoClientId) return 1;
  if (g_interrupted) {
    std::fputs("\n", stdout);
    trace_presence("stopped.");
  }
  std::fflush(stdout);
  return 0;
}
