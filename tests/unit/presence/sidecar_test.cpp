// The sidecar program as the launcher starts it: a stand-in game, backend and Discord.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

#include "core/names.h"
#include "fake_discord.h"
#include "platform/process.h"
#include "presence_test_support.h"
#include "support/fake_game.h"

namespace tarvsd {
namespace {

using namespace std::chrono_literals;

// A copy of the sidecar in its own folder, with the deployment settings beside it.
std::filesystem::path install_sidecar(const std::filesystem::path& dir, const Json& deployment) {
  const auto program = dir / "tarvsd-presence";
  // The folder has to exist before the copy. Each test gets its own, so the deployment.json beside
  // the program is the one written here.
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(TARVSD_PRESENCE_EXE, program);
  test::write_file(dir / "deployment.json", deployment.dump());
  return program;
}

TEST(PresenceSidecarTest, FollowsTheGameAndStopsOnInterrupt) {
  test::TempDir dir, runtime;
  test::StandInBackend backend;
  backend.set_servers(test::sample_servers());
  backend.set_where(Json{{"1234567", {{"server", "Tarvesh_Siege"}}}});
  fakediscord::FakeDiscord discord({.folder = runtime.path(), .record = dir / "activities.jsonl"});
  discord.start();

  const auto game = test::install_fake_game(dir / "game" / "mb_warband.exe",
                                            "run_ms=60000\nstop_file=stop\n"
                                            "rgl_log=Welcome [TD]Aldric to Tarvesh Drovane\n"
                                            "rgl_log=Your GUID is 1234567\n");
  auto game_proc = platform::Process::start({.program = game, .working_dir = game.parent_path()});
  // Waits up to about 10 s until the game has written its GUID line. If the sidecar started
  // earlier, its first pass could miss the GUID and show the lobby first, and the test expects
  // exactly one activity.
  for (int i = 0; i < 2000 && test::read_file(game.parent_path() / "rgl_log.txt").find("GUID") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(5ms);
  const auto settings = dir / "launcher" / "launcher_config.json";
  test::write_file(settings, Json{{"warband_path", game.string()}}.dump(2));
  // The address from the environment wins over the one beside the program.
  const auto sidecar = install_sidecar(
      dir / "launcher", Json{{"CLIENT_ID", "1000000000000000001"}, {"TARVSD_BACKEND_URL", "http://127.0.0.1:1/api"}});

  // The three variables must be set before the child starts, because it takes its environment from
  // this process.
  test::ScopedEnvVar xdg("XDG_RUNTIME_DIR", runtime.path().string());
  test::ScopedEnvVar url(ENV_BACKEND_URL, backend.api());
  test::ScopedEnvVar cfg(ENV_CONFIG_PATH, settings.string());
  // run_capture returns only when the sidecar has ended, so it runs on another thread while this
  // one watches Discord and sends the interrupt. The 60 s limit keeps a sidecar that hangs from
  // holding the test forever.
  auto run = std::async(std::launch::async, [&] { return platform::run_capture(sidecar, {}, 60s); });

  ASSERT_TRUE(discord.wait_for_activities(1, 30s));
  const auto shown = discord.activities()[0];
  // The where table puts GUID 1234567 on Tarvesh_Siege, and that server's row in the sample list
  // gives the map and the 22 of 64 players.
  EXPECT_EQ(shown["activity"]["details"], "Castle Siege");
  EXPECT_EQ(shown["activity"]["state"], "Siege - 22/64 players");
  const Json stored = load_config_file(settings);
  EXPECT_EQ(stored["tarvsd_seen_name"], "Aldric");
  EXPECT_EQ(stored["tarvsd_seen_guid"], "1234567");

  ::kill(static_cast<pid_t>(shown["pid"].get<long>()), SIGINT);  // the sidecar names its own process
  const auto result = run.get();
  test::write_file(game.parent_path() / "stop", "");
  game_proc->wait();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  const std::string expected_start = "[tarvsd-presence] starting (v3). backend " + backend.api() +
                                     ". polling every 8s. Ctrl-C to stop.\n"
                                     "[tarvsd-presence] rgl_log: " +
                                     (game.parent_path() / "rgl_log.txt").string() + "\n";
  // Only the first two lines and the last one have a fixed place in the output; the lines in the
  // loop below may come in any order between them.
  EXPECT_TRUE(result.output.starts_with(expected_start)) << result.output;
  for (const char* line :
       {"[tarvsd-presence] identity saved: Aldric / 1234567\n", "[tarvsd-presence] connected to Discord.\n",
        "[tarvsd-presence] now: Castle Siege | Siege - 22/64 players\n"})
    EXPECT_NE(result.output.find(line), std::string::npos) << line << result.output;
  EXPECT_TRUE(result.output.ends_with("\n\n[tarvsd-presence] stopped.\n")) << result.output;
  // The record holds this one line and nothing else, so an unchanged state was not sent twice.
  EXPECT_EQ(test::read_file(dir / "activities.jsonl"), shown.dump() + "\n");
}

// No interrupt is sent here: the program has to end by itself with exit code 1 and name the
// setting that is at fault.
TEST(PresenceSidecarTest, PlaceholderApplicationIdEndsTheProgram) {
  test::TempDir dir;
  const auto sidecar = install_sidecar(dir / "launcher", Json{{"CLIENT_ID", "PASTE_ME"}});
  const auto result = platform::run_capture(sidecar, {}, 60s);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("CLIENT_ID"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace tarvsd
