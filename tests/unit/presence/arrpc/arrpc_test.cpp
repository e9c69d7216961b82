// Our Discord client against arrpc, a Discord IPC server written by others (npm, MIT).
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "core/settings.h"
#include "platform/ipc_transport.h"
#include "platform/process.h"
#include "presence/discord_ipc_client.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

using namespace std::chrono_literals;

std::optional<std::filesystem::path> find_node() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto node = std::filesystem::path(dir) / "node";
    std::error_code ec;
    if (!dir.empty() && std::filesystem::is_regular_file(node, ec)) return node;
  }
  return std::nullopt;
}

std::vector<Json> events(const std::filesystem::path& file) {
  std::vector<Json> out;
  std::stringstream lines(test::read_file(file));
  for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
  return out;
}

TEST(ArrpcInteropTest, HandshakeActivityAndClear) {
  const std::filesystem::path arrpc = TARVSD_ARRPC_DIR;
  const auto node = find_node();
  if (!node || !std::filesystem::exists(arrpc / "node_modules" / "arrpc" / "src" / "server.js"))
    GTEST_SKIP() << "arrpc is not installed in " << arrpc
                 << " (Node.js or the npm registry missing?); ctest installs it with "
                    "tests/unit/presence/arrpc/install_arrpc.sh";

  test::TempDir runtime, dir;
  test::ScopedEnvVar xdg("XDG_RUNTIME_DIR", runtime.path().string());
  const auto events_file = dir / "events.jsonl";
  auto peer = platform::Process::start(
      {.program = *node,
       .args = {TARVSD_ARRPC_PEER, arrpc.string(), events_file.string()},
       .extra_env = {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"ARRPC_NO_PROCESS_SCANNING", "1"}}});
  // Listening once the socket exists and takes a connection.
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    std::this_thread::sleep_for(50ms);
    up = std::filesystem::exists(runtime / "discord-ipc-0") && platform::connect_discord_ipc() != nullptr;
  }
  ASSERT_TRUE(up) << "arrpc did not start";

  DiscordIpcClient client("1000000000000000001", 4242);
  client.connect();
  const DiscordActivity siege{"Castle Siege", "Siege - 22/64 players", "tarvsdrovane_logo", "Tarvesh Drovane",
                              1800000000};
  client.set_activity(siege);
  client.set_activity(siege);
  client.clear_activity();
  client.close();
  // arrpc answers before it reports the request; give it time to report the last ones
  // (the clear, and the end of the connection).
  for (int i = 0; i < 400 && events(events_file).size() < 4; ++i) std::this_thread::sleep_for(25ms);
  peer->terminate();
  peer->wait();

  const auto got = events(events_file);
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    const Json& a = got[std::size_t(i)]["activity"];
    EXPECT_EQ(got[std::size_t(i)]["pid"], 4242);
    EXPECT_EQ(a["application_id"], "1000000000000000001");
    EXPECT_EQ(a["details"], "Castle Siege");
    EXPECT_EQ(a["state"], "Siege - 22/64 players");
    EXPECT_EQ(a["assets"], (Json{{"large_image", "tarvsdrovane_logo"}, {"large_text", "Tarvesh Drovane"}}));
    EXPECT_EQ(a["timestamps"]["start"], 1800000000000LL);  // arrpc hands on milliseconds
  }
  EXPECT_TRUE(got[2]["activity"].is_null());
  EXPECT_EQ(got[2]["pid"], 4242);
  EXPECT_TRUE(got[3]["activity"].is_null());  // the connection's end clears it too
  EXPECT_TRUE(got[3]["activity"].is_null());  // the connection's end clears it too
}

}  // namespace
}  // namespace tarvsd
