/*
 * Checks that the presence loop runs at most once per process, and that the sidecar program is
 * found and given the right start options. The loop test changes process-wide timings and
 * deployment settings, so it saves both first and puts them back at the end. Starting and stopping
 * take effect on another thread, hence the polling between the steps.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/names.h"
#include "core/timings.h"
#include "net/deployment.h"
#include "platform/environment.h"
#include "presence/presence_start.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

using namespace std::chrono_literals;

// Polls every 5 ms for up to 2000 rounds, about 10 s, then asks once more, so the result is the
// condition's latest answer and not a timeout flag.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

TEST(PresenceStartTest, OneLoopPerProcessWhileItRuns) {
  test::TempDir dir, runtime;
  test::ScopedEnvVar xdg("XDG_RUNTIME_DIR", runtime.path().string());  // no Discord there
  const Timings saved = timings();
  timings().presence_pass = 10ms;
  const Deployment before = deployment();
  Deployment d = before;
  d.CLIENT_ID = "1000000000000000001";
  set_deployment(d);

  EXPECT_TRUE(start_presence_thread("http://127.0.0.1:1/api", dir / "launcher_config.json"));
  EXPECT_TRUE(wait_until(presence_thread_running));
  // The first loop still holds the place, so a second start is refused.
  EXPECT_FALSE(start_presence_thread("http://127.0.0.1:1/api", dir / "launcher_config.json"));
  stop_presence_thread();
  EXPECT_TRUE(wait_until([] { return !presence_thread_running(); }));

  // A loop that stopped at once (no application id) does not hold the place.
  d.CLIENT_ID = "PASTE_YOUR_DISCORD_APPLICATION_ID";
  set_deployment(d);
  EXPECT_TRUE(start_presence_thread("", dir / "launcher_config.json"));
  EXPECT_TRUE(wait_until([] { return !presence_thread_running(); }));
  set_deployment(before);
  timings() = saved;
}

TEST(PresenceStartTest, SidecarStartsBesideTheLauncherWithItsTwoVariables) {
  test::TempDir dir;
  const auto env = AppEnvironment::development(dir.path());
  EXPECT_EQ(presence_program(env), std::nullopt);
  const auto program = dir / (std::string(PRESENCE_PROGRAM) + platform::program_suffix());  // .exe on Windows
  // An empty file is enough for the program to be found.
  test::write_file(program, "");
  ASSERT_EQ(presence_program(env), program);

  const auto o = presence_sidecar_options(program, "https://api.example/api", env.settings_path());
  EXPECT_EQ(o.program, program);
  EXPECT_TRUE(o.args.empty());
  EXPECT_TRUE(o.no_window);
  EXPECT_EQ(o.extra_env.at(ENV_BACKEND_URL), "https://api.example/api");
  EXPECT_EQ(o.extra_env.at(ENV_CONFIG_PATH), (dir / "launcher_config.json").string());
}

}  // namespace
}  // namespace tarvsd
