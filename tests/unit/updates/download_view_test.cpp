/*
 * Exercises the patch status line, the install, update and revert tasks, and the checks and
 * questions that come before them, using a temporary game folder and a loopback HTTP server. The
 * fixture points the deployment's manifest address at that server, so whatever release a test
 * publishes into the data folder is the one the tasks find. Two tests feed records and manifests
 * straight to the text functions, while the others go through files on disk and compare messages,
 * dialogs and log entries. Timings and deployment outlive a single test, so they are replaced
 * before each one and put back after it.
 */
#include "updates/download_view.h"

#include <gtest/gtest.h>

#include "core/app_environment.h"
#include "net/deployment.h"
#include "core/timings.h"
#include "data_server.h"
#include "net/download.h"
#include "patch/patch_install.h"
#include "patch/release_manifest.h"
#include "recording_dialogs.h"
#include "sample_module.h"
#include "support/file_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "updates/patch_tasks.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using Shown = test::RecordingDialogs::Shown;

// A game folder and the stand-in backend serving a patch release.
class DownloadViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy has to be taken before the pause is changed below, since TearDown writes it back as
    // it stands here.
    saved_ = timings();
    timings().download_retry_pause = Ms(1);
    test::write_file(game / "mb_warband.exe", "game");
    // The revert test later expects exactly this text back in module.ini, so the two must be
    // changed together.
    test::write_file(game / "Modules/Native/module.ini", "module_name = Native\n");
    devserver::serve_folder(srv.server(), data);
    // With no keep-alive wait, the server does not hold a finished connection open for a further
    // request.
    srv.server().set_keep_alive_timeout(0);
    srv.start();
    Deployment d = Deployment::build_defaults();
    d.PATCH_MANIFEST_URL = srv.url("/media/launcher/manifest.json");
    set_deployment(d);
  }
  // GoogleTest calls this even when an assertion in the test body failed, so changed settings do
  // not leak into the next test.
  void TearDown() override {
    timings() = saved_;
    set_deployment(Deployment::build_defaults());
  }
  // The stand-in backend's own sample release.
  void publish_release(long long version) {
    // The folder written to is the one the server offers under /media/launcher, so the base
    // address passed here has to name that same path. A second call with a higher version acts as
    // a newer release.
    devserver::write_patch_release(data / "media/launcher", srv.url("/media/launcher"), version);
  }
  std::string log() { return test::read_file(app_environment().log_path()); }

  // Members are built in this order and destroyed in reverse: env, game and data are initialised
  // from dir, so it must stay first, and the folder then outlives the server and the environment.
  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
  fs::path game = dir / "game";
  fs::path data = dir / "data";
  test::LoopbackServer srv;
  Timings saved_;
};

TEST_F(DownloadViewTest, StatusLineFromTheRecordAlone) {
  EXPECT_EQ(patch_status_now(std::nullopt).text, "Checking your files...");
  EXPECT_FALSE(patch_status_now(std::nullopt).show_revert);
  // Just the length of this array reaches the text: 340 entries give "(340 files)". The record
  // further down has no "files" key at all and counts as 0.
  Json files = Json::array();
  for (int i = 0; i < 340; ++i) files.push_back({{"rel", "f" + std::to_string(i)}, {"existed", false}});
  const auto now = patch_status_now(Json{{"version", 7}, {"reshade", true}, {"files", files}});
  EXPECT_EQ(now.text, "Patch v7 installed + ReShade (340 files). Checking for updates...");
  EXPECT_TRUE(now.show_revert);
  // A version held as a string is printed without quotes, so "7b" gives "v7b" just as the number 7
  // gives "v7".
  EXPECT_EQ(patch_status_now(Json{{"version", "7b"}, {"reshade", false}}).text,
            "Patch v7b installed (0 files). Checking for updates...");
}

TEST_F(DownloadViewTest, StatusLineOnceTheManifestWasAskedFor) {
  const Json v7 = {{"version", 7}, {"reshade", false}, {"files", Json::array()}};
  const Json v6r = {{"version", 6}, {"reshade", true}, {"files", Json::array()}};
  const Json manifest7 = {{"version", 7}};
  struct Case {
    std::optional<Json> record;
    std::optional<Json> manifest;
    // Tells the function that the files on disk already fit the manifest's patch. It outranks an
    // older record: version 6 with a match against manifest 7 reads "v7 ... up to date", and
    // without the match the same record is offered the update. With no manifest it changes nothing
    // for a recorded patch.
    bool match;
    const char* text;
  };
  // Versions are compared as JSON values: 7 equals 7.0, but not the string "7", which therefore
  // counts as an update. When up to date, the version shown is the manifest's, hence "v7.0" for a
  // record that holds 7.
  const Case cases[] = {
      {v7, manifest7, false, "Patch v7 installed - up to date."},
      {v7, Json{{"version", 7.0}}, false, "Patch v7.0 installed - up to date."},
      {v6r, manifest7, true, "Patch v7 installed + ReShade - up to date."},
      {v6r, manifest7, false, "Patch v6 installed + ReShade - update v7 available! Click a card to update."},
      {v7, Json{{"version", "7"}}, false, "Patch v7 installed - update v7 available! Click a card to update."},
      {std::nullopt, manifest7, true, "Your files already match patch v7 - nothing to download."},
      {std::nullopt, manifest7, false, "No patch installed - your Native module is untouched."},
      // Offline: the record's version alone, without the ReShade note.
      {v6r, std::nullopt, false, "Patch v6 installed (couldn't check for updates - offline?)."},
      {v6r, std::nullopt, true, "Patch v6 installed (couldn't check for updates - offline?)."},
      {std::nullopt, std::nullopt, false, "No patch installed - your Native module is untouched."},
  };
  for (const Case& c : cases) EXPECT_EQ(patch_status_text(c.record, c.manifest, c.match), c.text) << c.text;
}

// The steps build on one another: install v3, update to v4, revert, then look at a lone sentinel
// file and at an unreachable server. Moving one of them changes the state that the following
// expectations rely on.
TEST_F(DownloadViewTest, InstallCheckAndRevertThroughTheTasks) {
  publish_release(3);
  EXPECT_EQ(check_patch_status(game), "No patch installed - your Native module is untouched.");

  std::vector<std::string> texts;
  // Keeps the texts and drops the fraction. The list is shared by the tasks below and is not
  // cleared, so texts.back() is the last report of the task that ran most recently.
  const auto progress = [&](double, const std::string& t) { texts.push_back(t); };
  EXPECT_EQ(patch_install_task(game, false, progress),
            "Patch installed! Press Play and enjoy.\n\nJoining any other Native server still works normally.");
  EXPECT_EQ(texts.back(), "Done");
  // Record and manifest now both say 3. Publishing version 4 below changes only the manifest side,
  // which is what turns the status into an available update.
  EXPECT_EQ(check_patch_status(game), "Patch v3 installed - up to date.");

  // A newer release on the server; the automatic update installs it without a question.
  publish_release(4);
  EXPECT_EQ(check_patch_status(game), "Patch v3 installed - update v4 available! Click a card to update.");
  EXPECT_EQ(auto_patch_update_task(game, progress), "Updated to the latest patch.");
  EXPECT_EQ(check_patch_status(game), "Patch v4 installed - up to date.");
  // The install above was made with false for ReShade, and the automatic update has to carry that
  // choice over into the new record.
  EXPECT_EQ((*patch_state(game))["reshade"], false);

  EXPECT_EQ(patch_revert_task(game, progress), "Your Native module is back to its original state.");
  EXPECT_EQ(texts.back(), "Reverted to Native");
  EXPECT_EQ(test::read_file(game / "Modules/Native/module.ini"), "module_name = Native\n");

  // The sentinel alone, as on the machine the patch was built from.
  test::write_file(game / "Modules/Native/tarvsd_patch.txt", "Tarvesh Drovane Native patch v4\n");
  // The revert has left no record, so the match comes from the sentinel's v4 against the
  // manifest's version 4.
  EXPECT_EQ(check_patch_status(game), "Your files already match patch v4 - nothing to download.");

  // Offline.
  Deployment d = deployment();
  // Nothing is expected to listen on port 1, so the manifest request fails. The sentinel file is
  // still there, but without a manifest to compare it with, the status falls back to "No patch
  // installed".
  d.PATCH_MANIFEST_URL = "http://127.0.0.1:1/manifest.json";
  set_deployment(d);
  EXPECT_EQ(check_patch_status(game), "No patch installed - your Native module is untouched.");
}

// In each block, ADD_FAILURE directly after the call catches the case where the task returns
// normally; otherwise the catch would be skipped and the test would pass without checking
// anything.
TEST_F(DownloadViewTest, FailedTasksSayWhatFailed) {
  Deployment d = deployment();
  // The server runs but has no such file, so the cause is a 404 answer and not a refused
  // connection.
  d.PATCH_MANIFEST_URL = srv.url("/media/launcher/missing.json");
  set_deployment(d);
  try {
    patch_install_task(game, true, {});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Install failed: Cannot read the patch manifest: HTTP Error 404");
  }
  EXPECT_NE(log().find("INSTALL EXCEPTION:\n"), std::string::npos);
  // The true passed to the install task is logged as reshade=True, so the log shows which variant
  // was asked for.
  EXPECT_NE(log().find("| frozen=False | reshade=True\n"), std::string::npos);
  try {
    auto_patch_update_task(game, {});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    // Unlike the install message, this one leaves out the cause; the test looks for the failure's
    // own heading in the log instead.
    EXPECT_STREQ(e.what(), "Auto-update failed \u2014 click Download Files to retry.");
  }
  EXPECT_NE(log().find("AUTO-UPDATE FAIL:\n"), std::string::npos);
  try {
    // The install above failed before a record was written, so there is nothing for the revert to
    // work from.
    patch_revert_task(game, {});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Revert failed: Nothing to revert - no patch is installed.");
  }
}

TEST_F(DownloadViewTest, ChecksAndQuestionsBeforeATask) {
  test::RecordingDialogs dialogs;
  const fs::path exe = game / "mb_warband.exe";
  // A running task is refused without a dialog, even though the path given here is valid.
  EXPECT_FALSE(patch_preflight(true, exe, dialogs)) << "a task runs";
  EXPECT_TRUE(dialogs.shown.empty());
  // No path, a path that does not exist and a path that is a folder all end in the same error: the
  // executable has to be an existing file.
  for (const std::optional<fs::path>& missing :
       {std::optional<fs::path>(), std::optional<fs::path>(game / "no.exe"), std::optional<fs::path>(game)}) {
    EXPECT_FALSE(patch_preflight(false, missing, dialogs));
    EXPECT_EQ(dialogs.shown.back(),
              (Shown{"error", "Warband missing", "Set your Warband path first ('Change Warband path...')."}));
  }
  // Success yields the folder that holds the executable. The game-running check is left at its
  // default here, and the next call replaces it with one that reports a running game.
  EXPECT_EQ(patch_preflight(false, exe, dialogs), game);
  EXPECT_FALSE(patch_preflight(false, exe, dialogs, [] { return true; })) << "the game runs";
  EXPECT_EQ(dialogs.shown.back(),
            (Shown{"warning", "Warband is running",
                   "Close Mount & Blade: Warband first - files can't be patched while the game has them open."}));
  // The automatic variant takes no dialogs, so it can turn an update down only by returning no
  // folder.
  EXPECT_EQ(auto_patch_update_folder(false, exe), game);
  EXPECT_FALSE(auto_patch_update_folder(true, exe));
  EXPECT_FALSE(auto_patch_update_folder(false, std::nullopt));

  dialogs.shown.clear();
  // Answers are used up in call order: yes for the install with ReShade, no for the one without.
  // The dialogs are cleared first so that shown[0] and shown[1] are these two questions.
  dialogs.answers = {true, false};
  EXPECT_TRUE(confirm_patch_install(game, true, dialogs));
  EXPECT_FALSE(confirm_patch_install(game, false, dialogs));
  const std::string tail =
      " into:\n\n" + game.string() +
      "\n\nEvery original file is backed up first, and you can revert to Native at any time from this screen. "
      "Continue?";
  EXPECT_EQ(dialogs.shown[0], (Shown{"yes/no", "Install",
                                     "This will download and install the Native patch + ReShade visual pack" + tail}));
  EXPECT_EQ(dialogs.shown[1], (Shown{"yes/no", "Install", "This will download and install the Native patch" + tail}));

  dialogs.shown.clear();
  // Without a record the user gets a notice instead of a question, and the result is false.
  EXPECT_FALSE(confirm_patch_revert(game, dialogs));
  EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"info", "Nothing to revert", "No patch is installed."}}));
  // Writing the record file by hand is enough to make a patch count as installed, so the question
  // can be reached without running an install.
  test::write_file(patch_paths(game).second, patch_record_text(1, false, Json::array()));
  dialogs.answers = {true};
  EXPECT_TRUE(confirm_patch_revert(game, dialogs));
  EXPECT_EQ(dialogs.shown.back(),
            (Shown{"yes/no", "Revert to Native", "Restore every original file and remove the patch completely?"}));
}

}  // namespace
}  // namespace tarvsd
