#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/names.h"
#include "core/timings.h"
#include "fake_discord.h"
#include "presence/presence_loop.h"
#include "presence_test_support.h"

namespace tarvsd {
namespace {

using namespace std::chrono_literals;

constexpr const char* APP_ID = "1000000000000000001";

class PresenceLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.set_servers(test::sample_servers());
    backend.set_where(Json{{"1234567", {{"server", "Tarvesh_Battle"}}}});
    // timings() gives access to one object shared by the whole program, so TearDown has to put the
    // old values back or later tests would run with the 20 ms pass.
    saved_timings = timings();
    timings().presence_pass = 20ms;
  }
  void TearDown() override { timings() = saved_timings; }

  PresenceLoopConfig config(const std::string& client_id = APP_ID) {
    PresenceLoopConfig c;
    c.backend_url = backend.api();
    // The loop writes to its settings file, so it is given one in the temporary folder.
    c.config_path = dir / "launcher_config.json";
    c.client_id = client_id;
    c.large_image_key = "tarvsdrovane_logo";
    // The sources keep looking at the fixture's clock and process list, so changes a test makes
    // after building the loop are seen at its next pass.
    c.sources = test::test_sources(clock, processes, trace, {dir / "rgl_log.txt"});
    c.pid = 777;
    c.reply_timeout = 2s;
    return c;
  }
  fakediscord::FakeDiscord& start_discord(fakediscord::Options o = {}) {
    // The folder is always the fixture's, whatever the options say; the client finds the socket
    // only there.
    o.folder = runtime.path();
    discord.emplace(o);
    discord->start();
    return *discord;
  }
  // Needs start_discord() first, because discord is empty until then.
  std::vector<nlohmann::json> shown() { return discord->activities(); }

  test::TempDir dir, runtime;
  test::ScopedEnvVar xdg{"XDG_RUNTIME_DIR", runtime.path().string()};
  test::StandInBackend backend;
  test::FakeClock clock;
  test::TraceLog trace;
  std::vector<std::string> processes = {"mb_warband.exe"};
  std::optional<fakediscord::FakeDiscord> discord;
  Timings saved_timings;
};

TEST_F(PresenceLoopTest, DiscordStartingLateIsPickedUpAtTheNextPass) {
  PresenceLoop loop(config());
  // Each pass makes one attempt to connect and returns when it fails, so the same loop object can
  // pick Discord up later.
  loop.pass();
  loop.pass();
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"Discord not reachable (DiscordNotFound); retrying...",
                                                    "Discord not reachable (DiscordNotFound); retrying..."}));
  start_discord();
  loop.pass();
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"connected to Discord.", "now: In Lobby | 60 players online"}));
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0]["activity"]["timestamps"]["start"], static_cast<long long>(test::T0));
  EXPECT_EQ(shown()[0]["pid"], 777);
}

TEST_F(PresenceLoopTest, GameNotRunningSendsNothingAndAClosedGameIsClearedOnce) {
  start_discord();
  processes = {};
  PresenceLoop loop(config());
  loop.pass();
  loop.pass();
  EXPECT_TRUE(shown().empty());  // nothing to clear yet
  processes = {"mb_warband.exe"};
  loop.pass();
  processes = {};
  loop.pass();
  loop.pass();
  loop.pass();
  // Three passes without the game still give one clear: the lobby activity and one null activity
  // make 2.
  ASSERT_EQ(shown().size(), 2u);
  EXPECT_TRUE(shown()[1]["activity"].is_null());
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"connected to Discord.", "now: In Lobby | 60 players online",
                                                    "Warband not running - cleared status."}));
}

TEST_F(PresenceLoopTest, TheClockRestartsOnlyWhenTheActivityChanges) {
  start_discord();
  // Starting from an empty log makes the first pass show the lobby; the join lines written later
  // then change the activity.
  test::write_file(dir / "rgl_log.txt", "");
  PresenceLoop loop(config());
  loop.pass();
  test::write_file(dir / "rgl_log.txt", "[!] Server: Tarvesh_Battle\n");
  clock.advance(8);
  loop.pass();
  clock.advance(8);
  loop.pass();  // same server and map: the same start time again
  std::ofstream(dir / "rgl_log.txt", std::ios::app) << "[!] Server: Tarvesh_Siege\n";
  clock.advance(8);
  loop.pass();
  Json servers = test::sample_servers();  // the map changes on the same server
  // This is the Siege row, the server the player is on by now.
  servers[1]["map"] = "Mountain Pass";
  backend.set_servers(servers);
  // Without this step the loop would go on using the cached list with the old map.
  clock.advance(SERVER_CACHE_TTL);
  loop.pass();
  // The five passes run at T0, T0+8, T0+16, T0+24 and T0+24+SERVER_CACHE_TTL. Every one sends an
  // activity, but the third repeats the second's content and so keeps its start time of T0+8.
  const auto got = shown();
  ASSERT_EQ(got.size(), 5u);
  auto start = [&](int i) { return got[std::size_t(i)]["activity"]["timestamps"]["start"].get<long long>(); };
  EXPECT_EQ(start(0), static_cast<long long>(test::T0));
  EXPECT_EQ(start(1), static_cast<long long>(test::T0 + 8));
  EXPECT_EQ(start(2), start(1));
  EXPECT_EQ(got[2]["activity"]["state"], "Battle - 14/60 players");
  EXPECT_EQ(start(3), static_cast<long long>(test::T0 + 24));
  EXPECT_EQ(got[3]["activity"]["details"], "Castle Siege");
  EXPECT_EQ(got[4]["activity"]["details"], "Mountain Pass");
  EXPECT_EQ(start(4), static_cast<long long>(test::T0 + 24 + SERVER_CACHE_TTL));
  const auto lines = trace.take();
  // Five activities but four lines: the unchanged one is sent again without being traced.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("now: "); }), 4);
  EXPECT_EQ(lines.back(), "now: Mountain Pass | Siege - 22/64 players");
}

TEST_F(PresenceLoopTest, AClosedPipeIsRebuiltWithANewStartTime) {
  start_discord();
  PresenceLoop loop(config());
  loop.pass();
  trace.take();
  discord->drop_clients();
  clock.advance(8);
  loop.pass();
  loop.pass();  // a first write may still land in the socket's buffer
  auto lines = trace.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("Discord pipe closed (") && lines[0].ends_with(") - will reconnect.")) << lines[0];
  // A single line means the closed pipe was noticed only on the second pass, so a third is needed
  // to reconnect. Otherwise the second pass has already reconnected, and removing the first line
  // leaves the same two lines to compare.
  if (lines.size() == 1) {
    loop.pass();
    lines = trace.take();
  } else {
    lines.erase(lines.begin());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"connected to Discord.", "now: In Lobby | 60 players online"}));
  EXPECT_EQ(discord->ready_count(), 2);
  // The activity is the same lobby as before, yet its start is the time of the reconnect, T0+8,
  // and not T0.
  EXPECT_EQ(shown().back()["activity"]["timestamps"]["start"], static_cast<long long>(test::T0 + 8));
}

TEST_F(PresenceLoopTest, ErrorAnswersKeepTheConnection) {
  start_discord({.error_replies = true});
  PresenceLoop loop(config());
  loop.pass();
  loop.pass();
  const auto lines = trace.take();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Discord did not take the update (ServerError: 4000: Invalid payload (stand-in))");
  // One READY for two passes shows that the second update went out over the same connection,
  // unlike after a closed pipe.
  EXPECT_EQ(discord->ready_count(), 1);
  EXPECT_EQ(shown().size(), 2u);
}

TEST_F(PresenceLoopTest, ARefusedApplicationIdIsReportedEveryPass) {
  start_discord({.invalid_client_id = true});
  PresenceLoop loop(config());
  loop.pass();
  // A refusal by a Discord that does answer is worded differently from one that cannot be reached,
  // because waiting for Discord to start would not help.
  EXPECT_EQ(trace.take(),
            std::vector<std::string>{"unexpected error during connect: InvalidID: 4000: Invalid Client ID"});
}

TEST_F(PresenceLoopTest, PlaceholderApplicationIdStopsAtOnce) {
  PresenceLoop loop(config("PASTE_YOUR_DISCORD_APPLICATION_ID"));
  // Called on the test's own thread with no Discord started: run() has to return by itself, before
  // it tries to connect.
  EXPECT_EQ(loop.run(), PresenceLoop::Outcome::NoClientId);
  const auto lines = trace.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("CLIENT_ID"), std::string::npos);
}

TEST_F(PresenceLoopTest, RunsUntilStoppedAndSaysWhatItUses) {
  start_discord();
  PresenceLoop loop(config());
  std::thread runner([&] { EXPECT_EQ(loop.run(), PresenceLoop::Outcome::Stopped); });
  EXPECT_TRUE(discord->wait_for_activities(3, 20s));  // sent on every pass
  loop.request_stop();
  // The runner uses loop by reference, so it has to end before loop is destroyed; joining also
  // means the trace is complete when it is read below.
  runner.join();
  EXPECT_FALSE(loop.running());
  const auto lines = trace.take();
  ASSERT_GE(lines.size(), 4u);
  // The interval is printed in whole seconds, so the fixture's 20 ms shows as 0s.
  EXPECT_EQ(lines[0], "starting (v3). backend " + backend.api() + ". polling every 0s. Ctrl-C to stop.");
  // The sources name a log path, but this test never creates the file.
  EXPECT_EQ(lines[1], "rgl_log: (not found - server detection will be limited)");
  EXPECT_EQ(lines[2], "connected to Discord.");
}

TEST_F(PresenceLoopTest, TheSidecarTakesTheSettingsPathFromItsEnvironment) {
  const auto settings = dir / "elsewhere" / "launcher_config.json";
  test::ScopedEnvVar env(ENV_CONFIG_PATH, settings.string());
  std::filesystem::create_directories(settings.parent_path());
  auto c = config();
  // With no path in the config the loop falls back on the environment variable, which therefore
  // has to be set before the loop is built.
  c.config_path.reset();
  // The log names no server. Its GUID matches the record set up in the backend, and that is where
  // the Battle server expected below comes from.
  test::write_file(dir / "rgl_log.txt", "Welcome Bob to Tarvesh Drovane\nYour GUID is 1234567\n");
  start_discord();
  PresenceLoop loop(std::move(c));
  EXPECT_EQ(loop.config_path(), settings);
  loop.pass();
  EXPECT_EQ(load_config_file(settings)["tarvsd_seen_name"], "Bob");
  EXPECT_EQ(shown().back()["activity"]["state"], "Battle - 14/60 players");
}

}  // namespace
}  // namespace tarvsd
