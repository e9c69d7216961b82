// Every reader of JSON from outside the launcher, fed a text of 10,000 nested brackets on a
// thread with a Windows-sized stack: each refuses it with a log line naming what it read, and
// goes its usual way for a broken answer or file.
#include <gtest/gtest.h>

#include "character/backend_character.h"
#include "core/app_environment.h"
#include "core/settings.h"
#include "market/market_fetch.h"
#include "module/module_channel.h"
#include "module/shader_pack.h"
#include "net/deployment.h"
#include "patch/patch_install.h"
#include "patch/release_manifest.h"
#include "presence/discord_ipc_client.h"
#include "presence/presence_lookups.h"
#include "servers/server_list_fetch.h"
#include "support/loopback_server.h"
#include "support/small_stack.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

// A Discord peer that answers the handshake with one frame.
class OneFramePeer : public platform::IpcConnection {
 public:
  // The whole answer is encoded up front and then handed out by read_exact() as the client asks
  // for it.
  explicit OneFramePeer(const std::string& body) : in_(encode_frame(DiscordOp::Frame, body)) {}
  // What the client sends is dropped: the answer does not depend on the handshake.
  bool write_all(const std::string&, std::chrono::milliseconds) override { return true; }
  std::optional<std::string> read_exact(std::size_t n, std::chrono::milliseconds) override {
    // Asking for more than is left fails at once, without waiting for the timeout, and consumes
    // nothing.
    if (n > in_.size()) return std::nullopt;
    std::string out = in_.substr(0, n);
    // Bytes handed out are removed, so successive reads walk through the frame.
    in_.erase(0, n);
    return out;
  }
  void close() override {}

 private:
  std::string in_;
};

// The same text reaches the readers by three routes: over HTTP from a loopback server, from files
// laid out under a temporary folder, and as a direct argument or Discord frame. Each row of the
// table checks the reader's own fallback, and the loop then checks the log.
TEST(OutsideJsonTest, EveryReaderRefusesDeepNestingOnASmallStack) {
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  const std::string deep = test::deep_json();
  // The text has 5 + 10000 + 1 + 10000 + 1 = 20007 characters: very deep, yet short.
  ASSERT_LT(deep.size(), 21000u);

  test::LoopbackServer srv;  // every path answers the deep text
  srv.server().Get(".*",
                   [&](const httplib::Request&, httplib::Response& res) { res.set_content(deep, "application/json"); });
  srv.start();
  // Starts from the defaults and redirects the addresses to the loopback server, so that the
  // fetches below get the deep text instead of going out to the network.
  Deployment d = Deployment::build_defaults();
  d.TARVSD_BACKEND_URL = srv.url("/api");
  d.PATCH_MANIFEST_URL = srv.url("/media/launcher/manifest.json");
  d.DEV_LAUNCHER_MANIFEST_URLS = {srv.url("/dev/manifest.json")};
  d.DEV_MODULE_SOURCES = {srv.url("/dev")};
  d.DEV_MODULE_MIRROR_MANIFEST = srv.url("/mirror/manifest_module.json");
  // Needed before the table runs: several fetchers take only a timeout or nothing, so they cannot
  // be given an address directly.
  set_deployment(d);

  const auto game = dir / "game";
  // An empty file will do, as the readers get this path to find the game folder.
  const auto exe = test::write_file(game / "mb_warband.exe", "");
  test::write_file(game / "TarvsDrovane_Backup" / "state.json", deep);
  test::write_file(game / "Modules" / "Tarvesh Drovane" / "tarvsd_module_version.json", deep);
  test::write_file(game / "tarvsd_shaders_manifest.json", deep);
  // Stands for a shader file whose origin is unknown; the shaders row checks that it survives.
  test::write_file(game / "d3d9.dll", "");
  // The scoped environment above points the settings at this folder, so load_config() reads this
  // file.
  test::write_file(dir / "launcher_config.json", deep);

  struct Case {
    // Must equal the name in the log word for word, because it becomes part of the text searched
    // for below.
    const char* source;  // as the log line names it
    std::function<void()> read;
  };
  // The outcomes differ by reader: a broken version marker counts as 0 and a broken server list as
  // no list, while the patch and module manifests throw. Checks sit inside the lambdas, so they
  // run on the small stack together with the reader.
  const Case cases[] = {
      {"settings file", [&] { EXPECT_TRUE(load_config().empty()); }},
      {"deployment.json", [&] { EXPECT_EQ(apply_deployment_text(d, deep).TARVSD_BACKEND_URL, d.TARVSD_BACKEND_URL); }},
      {"patch record", [&] { EXPECT_FALSE(patch_state(game)); }},
      {"patch manifest", [&] { EXPECT_THROW(fetch_patch_manifest(std::chrono::seconds(5)), std::runtime_error); }},
      {"launcher manifest", [&] { EXPECT_FALSE(fetch_manifest(std::chrono::seconds(5))); }},
      {"module manifest",
       [&] { EXPECT_THROW(dev_fetch_module_manifest(std::chrono::seconds(5)), std::runtime_error); }},
      {"module version marker", [&] { EXPECT_EQ(dev_installed_version(exe), 0); }},
      {"shaders manifest",
       [&] {
         dev_remove_shaders(exe);  // the list cannot be read: nothing proves d3d9.dll is the pack's
         EXPECT_TRUE(std::filesystem::exists(game / "d3d9.dll"));
       }},
      {"server list", [&] { EXPECT_FALSE(fetch_server_list(srv.url("/api/servers/public/"))); }},
      {"item list", [&] { EXPECT_FALSE(fetch_items().items); }},
      {"character names answer", [&] { EXPECT_THROW(parse_character_names(deep), std::invalid_argument); }},
      {"presence answer",
       [&] { EXPECT_FALSE(PresenceLookups(srv.url("/api"), [] { return 0.0; }).fetch_servers_cached()); }},
      {"Discord frame",
       [&] {
         // The factory makes a new peer for each connection, so one always starts with a complete,
         // unread frame.
         DiscordIpcClient client("1", 1, [&] { return std::make_unique<OneFramePeer>(deep); });
         EXPECT_THROW(client.connect(), DiscordIpcError);
       }},
  };
  for (const Case& c : cases) {
    // Waits for the reader to finish, so its log line is written before the file is read. An
    // unexpected exception is thrown again here and fails the test.
    test::run_on_small_stack(c.read);
    // The log grows from row to row and is searched whole, which works because the source names
    // differ. The leading "] " ties the name to the start of the message.
    EXPECT_NE(test::read_file(app_environment().log_path())
                  .find(std::string("] ") + c.source + " refused: JSON nested deeper than 64 levels\n"),
              std::string::npos)
        << c.source;
  }
  // The deployment is shared by the process, and the loopback addresses would be dead for later
  // tests.
  set_deployment(Deployment::build_defaults());
}

}  // namespace
}  // namespace tarvsd
