/*
 * Checks the fetch of the launcher manifest, the comparison of an installed patch with the
 * manifest's fingerprint, and the reading of the patch record, using real files and a local web
 * server. The fixture gives each test its own folder and log. Fetch tests choose their sources
 * through the deployment settings, then judge the outcome by the returned JSON and by the failure
 * lines in the log. Bad input is expected to give an empty or false result, not an exception.
 */
#include "patch/release_manifest.h"

#include <gtest/gtest.h>

#include "core/app_environment.h"
#include "net/deployment.h"
#include "game/game_probe.h"
#include "support/file_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

class ReleaseManifestTest : public ::testing::Test {
 protected:
  // The deployment is shared by the whole process, so URLs set by one test would otherwise reach
  // the next.
  void TearDown() override { set_deployment(Deployment::build_defaults()); }
  std::string log() { return test::read_file(app_environment().log_path()); }
  // Counts over everything logged so far in the test, so later expectations include the lines of
  // earlier fetches.
  std::size_t count(const std::string& text) {
    const std::string l = log();
    std::size_t n = 0;
    for (auto at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
    return n;
  }
  void use_manifest_urls(std::vector<std::string> urls) {
    Deployment d = Deployment::build_defaults();
    d.DEV_LAUNCHER_MANIFEST_URLS = std::move(urls);
    set_deployment(d);
  }

  // Declared before env, whose initialiser takes its path. Destruction runs the other way, so env
  // goes before the folder does.
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
};

TEST_F(ReleaseManifestTest, FirstSourceThatAnswersWithAnObjectWins) {
  test::LoopbackServer srv;
  std::string agent;
  srv.server().Get("/good", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    res.set_content(R"({"launcher": {"version": 35}})", "application/json");
  });
  srv.server().Get("/html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>maintenance</html>", "text/html");
  });
  srv.server().Get(
      "/list", [](const httplib::Request&, httplib::Response& res) { res.set_content("[1, 2]", "application/json"); });
  srv.start();

  // /missing has no handler and gives the one logged failure, /good ends the search, and /html is
  // not asked, or the count below would be 2.
  use_manifest_urls({srv.url("/missing"), srv.url("/good"), srv.url("/html")});
  auto manifest = fetch_manifest(std::chrono::seconds(2));
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["launcher"]["version"], 35);
  EXPECT_EQ(agent, "TarvsDDevLauncher");
  EXPECT_EQ(count("launcher manifest fetch failed from "), 1u);
  EXPECT_NE(log().find("launcher manifest fetch failed from " + srv.url("/missing") + ": Error('HTTP Error 404')"),
            std::string::npos);

  // Not JSON, not an object, nothing listening: each is one failure, and no manifest.
  use_manifest_urls({srv.url("/html"), srv.url("/list"), "http://127.0.0.1:1/manifest.json"});
  EXPECT_FALSE(fetch_manifest(std::chrono::seconds(2)));
  // The failure of the first fetch is still in the log: 1 + 3 = 4.
  EXPECT_EQ(count("launcher manifest fetch failed from "), 4u);
}

TEST_F(ReleaseManifestTest, SentinelFingerprint) {
  const fs::path game = dir / "game";
  test::write_file(game / "Modules/Native/patch.txt", "patched bytes");
  const std::string sha = test::sha256_hex("patched bytes");
  auto with = [](Json sentinel) { return Json{{"sentinel", std::move(sentinel)}}; };
  // The path with ../ leads to the very file whose digest is given, yet must not match: the form
  // of the path alone rules it out. Backslashes, by contrast, count as separators on every
  // platform.
  const std::pair<Json, bool> cases[] = {
      {with({{"rel", "Modules/Native/patch.txt"}, {"sha256", sha}}), true},
      {with({{"rel", "Modules\\Native\\patch.txt"}, {"sha256", sha}}), true},
      {with({{"rel", "Modules/Native/patch.txt"}, {"sha256", test::sha256_hex("patched bytez")}}), false},
      {with({{"rel", "Modules/Native/patch.txt"}, {"sha256", "A" + sha.substr(1)}}), false},
      {with({{"rel", "Modules/Native/other.txt"}, {"sha256", sha}}), false},
      {with({{"rel", ""}, {"sha256", sha}}), false},
      {with({{"sha256", sha}}), false},
      {with({{"rel", "../game/Modules/Native/patch.txt"}, {"sha256", sha}}), false},
      {Json::object(), false},
      {Json(), false},
  };
  for (const auto& [manifest, matches] : cases) EXPECT_EQ(installed_patch_matches(game, manifest), matches) << manifest;
  EXPECT_FALSE(installed_patch_matches({}, cases[0].first));
}

TEST_F(ReleaseManifestTest, PatchRecordIsReadWhenItParses) {
  const fs::path game = dir / "game";
  const auto [backup, record] = patch_paths(game);
  EXPECT_EQ(backup, game / "TarvsDrovane_Backup");
  EXPECT_EQ(record, game / "TarvsDrovane_Backup" / "state.json");

  EXPECT_FALSE(patch_state(game));  // missing
  // The last text is valid JSON, but a null is no record either.
  for (const char* broken : {"", "{\"version\": ", "\xff\xfe", "null"}) {
    test::write_file(record, broken);
    EXPECT_FALSE(patch_state(game)) << broken;
  }
  test::write_file(record, R"({"version": "7", "reshade": false, "files": [{"rel": "a", "existed": true}]})");
  auto state = patch_state(game);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["version"], "7");
  // With sorted keys "files" would come first, so "version" in front proves that the order of the
  // text was kept.
  EXPECT_EQ(state->begin().key(), "version");  // order kept for rewriting
}

TEST(GameProbeTest, OffWindowsTheGameIsNeverReportedRunning) { EXPECT_FALSE(warband_running()); }

}  // namespace
}  // namespace tarvsd
