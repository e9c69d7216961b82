/*
 * Follows the launcher's update offer from manifest to banner, to the effect of a click, and on to
 * the self-update that replaces the executable. A check result is either absent, which leaves the
 * banner as it was, or applied to a state object that later clicks are judged by. Further tests
 * cover when a patch update may start by itself, the geometry of the progress bar, and how a
 * finished task is logged and shown. The fixture sets a fixed website address and restores the
 * default deployment afterwards.
 */
#include "updates/update_banner.h"

#include <gtest/gtest.h>

#include "core/app_environment.h"
#include "core/single_instance.h"
#include "data_server.h"
#include "net/deployment.h"
#include "recording_dialogs.h"
#include "sample_module.h"
#include "support/loopback_server.h"
#include "support/stand_in_build.h"
#include "support/temp_dir.h"
#include "updates/progress_bar.h"
#include "updates/task_outcome.h"

namespace tarvsd {
namespace {

class UpdateBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Deployment d = Deployment::build_defaults();
    // Serves as the known fallback for offers whose manifest section names no page of its own.
    d.WEBSITE_URL = "https://td.example/";
    set_deployment(d);
  }
  void TearDown() override { set_deployment(Deployment::build_defaults()); }
  std::string log() { return test::read_file(app_environment().log_path()); }

  test::TempDir dir;
  test::ScopedAppEnvironment env{dir.path()};
};

// The two texts differ only in their last sentence, which tells the user whether a click updates
// the launcher or leads to a download.
constexpr const char* AUTO = "\u25B2 A newer launcher (v35) is available. Click here to update automatically.";
constexpr const char* BY_HAND = "\u25B2 A newer launcher (v35) is available. Click here to download it.";

// The automatic text needs three things at once: a packaged launcher, an exe_url and an
// exe_sha256. Dropping one of them still gives an offer, but one to download by hand.
TEST_F(UpdateBannerTest, ManifestDecidesTheOffer) {
  const std::string full =
      R"({"launcher": {"version": 35, "url": "https://td.example/get", "exe_url": "https://a.example/L.exe",
          "exe_url_mirror": "https://b.example/L.exe", "exe_sha256": "ab12", "exe_size": 1234}})";
  struct Case {
    std::string manifest;
    bool packaged;
    // An empty text is not the same as none: it clears the banner, while none keeps the previous
    // one. A missing, null or empty launcher section clears it; a section that is a string, or a
    // version that is a string or null, gives no result.
    std::optional<std::string> text;  // nothing: the banner is left alone
    std::optional<std::string> action = std::nullopt;
  };
  const Case cases[] = {
      {full, true, AUTO, "launcher"},
      {full, false, BY_HAND, "launcher"},
      {R"({"launcher": {"version": 35, "exe_url": "https://a.example/L.exe"}})", true, BY_HAND, "launcher"},
      {R"({"launcher": {"version": 35, "exe_sha256": "ab12"}})", true, BY_HAND, "launcher"},
      {R"({"launcher": {"version": 35.5}})", false,
       "\u25B2 A newer launcher (v35.5) is available. Click here to download it.", "launcher"},
      {R"({"launcher": {"version": 34, "exe_url": "x", "exe_sha256": "y"}})", true, ""},
      {R"({"launcher": {}})", true, ""},
      {R"({"launcher": null})", true, ""},
      {R"({"version": 99})", true, ""},
      {R"({"launcher": {"version": "35"}})", true, std::nullopt},
      {R"({"launcher": {"version": null}})", true, std::nullopt},
      {R"({"launcher": "v35"})", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto check = evaluate_update_check(Json::parse(c.manifest), c.packaged);
    // This has to be a fatal assertion, because the lines below dereference both optionals and
    // rely on them being set together.
    ASSERT_EQ(check.has_value(), c.text.has_value()) << c.manifest;
    if (!check) continue;
    EXPECT_EQ(check->banner_text, *c.text) << c.manifest;
    EXPECT_EQ(check->action, c.action) << c.manifest;
    // A launcher offer is present exactly when there is an action, so a cleared banner carries no
    // leftover offer.
    EXPECT_EQ(check->launcher.has_value(), c.action.has_value()) << c.manifest;
  }

  // The offer is copied out of the temporary check, so it stays valid after this statement. Its
  // addresses come back in the order main, then mirror.
  const auto offer = evaluate_update_check(Json::parse(full), true)->launcher;
  EXPECT_EQ(offer->page_url, "https://td.example/get");
  EXPECT_EQ(offer->exe_urls(), (std::vector<std::string>{"https://a.example/L.exe", "https://b.example/L.exe"}));
  EXPECT_EQ(offer->exe_sha256, "ab12");
  EXPECT_EQ(offer->exe_size, 1234u);
  // An empty "url" is treated like a missing one and gives way to the website address set in
  // SetUp.
  const auto bare = evaluate_update_check(Json::parse(R"({"launcher": {"version": 35, "url": ""}})"), true)->launcher;
  EXPECT_EQ(bare->page_url, "https://td.example/") << "the website when the section names no page";
  EXPECT_TRUE(bare->exe_urls().empty());
  EXPECT_FALSE(bare->exe_size.has_value()) << "a missing size stays missing, not 0";
}

TEST_F(UpdateBannerTest, AClickActsOnTheLastAnswer) {
  // The extra text starts with its own comma and lands right after the version, giving for example
  // {"launcher": {"version": 35, "exe_url": "..."}}. Version 35 counts as newer in these tests, so
  // the optional holds a value and can be dereferenced.
  const auto offer = [](const char* extra) {
    return *evaluate_update_check(Json::parse(std::string(R"({"launcher": {"version": 35)") + extra + "}}"), true);
  };
  UpdateBannerState state;
  EXPECT_EQ(banner_click(state, true), BannerClick::Nothing);

  state.apply(offer(R"(, "exe_url": "https://a.example/L.exe", "exe_sha256": "ab12")"));
  EXPECT_EQ(state.text, AUTO);
  EXPECT_EQ(banner_click(state, true), BannerClick::StartSelfUpdate);
  // The state is unchanged from the line before; only the packaged flag differs, and a launcher
  // that is not packaged is sent to the page.
  EXPECT_EQ(banner_click(state, false), BannerClick::OpenDownloadPage);

  // Without a checksum even the packaged launcher does not update itself, and this offer fully
  // replaces the earlier one that had it.
  state.apply(offer(R"(, "exe_url": "https://a.example/L.exe")"));
  EXPECT_EQ(banner_click(state, true), BannerClick::OpenDownloadPage);

  // Up to date again: the banner clears and a click does nothing.
  state.apply(UpdateCheck{});
  EXPECT_EQ(state.text, "");
  EXPECT_EQ(banner_click(state, true), BannerClick::Nothing);

  // The action alone decides here: it is set by hand after the launcher offer was cleared.
  state.action = UPDATE_ACTION_PATCH;
  EXPECT_EQ(banner_click(state, true), BannerClick::ShowDownloadView);
}

TEST_F(UpdateBannerTest, CheckReadsTheFirstManifestThatAnswers) {
  test::LoopbackServer srv;
  srv.server().Get("/m.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"launcher": {"version": 36}})", "application/json");
  });
  srv.server().set_keep_alive_timeout(0);
  srv.start();
  Deployment d = deployment();
  // The first address answers with a 404, so the result can only come from the second.
  d.DEV_LAUNCHER_MANIFEST_URLS = {srv.url("/missing.json"), srv.url("/m.json")};
  set_deployment(d);
  const auto check = run_update_check();
  ASSERT_TRUE(check);
  EXPECT_EQ(check->banner_text, "\u25B2 A newer launcher (v36) is available. Click here to download it.");

  // One address gives a 404 and the other refuses the connection, so both ways of failing are
  // passed over before the check gives up.
  d.DEV_LAUNCHER_MANIFEST_URLS = {srv.url("/missing.json"), "http://127.0.0.1:1/manifest.json"};
  set_deployment(d);
  EXPECT_FALSE(run_update_check()) << "no manifest: the banner keeps what it had";
}

// The stand-in backend's launcher manifests offering a new executable, which the packaged
// launcher then takes from the first address.
TEST_F(UpdateBannerTest, SampleOfferIsInstalledByTheTask) {
  test::LoopbackServer srv;
  devserver::serve_folder(srv.server(), dir / "data");
  srv.server().set_keep_alive_timeout(0);
  srv.start();
  test::ScopedEnvVar runtime{"XDG_RUNTIME_DIR", dir.path().string()};
  test::ScopedEnvVar appdata{"APPDATA", (dir / "appdata").string()};
  AppEnvironment packaged = AppEnvironment::packaged(dir / "unpack");
  // This file plays the launcher being replaced. Its text is what the last expectation looks for
  // in L.old.exe.
  packaged.executable = test::write_file(dir / "bin" / "L.exe", "#!/bin/sh\n# old\n");
  // POSIX systems run a file only if it has the execute permission, which owner_all includes.
  std::filesystem::permissions(packaged.executable, std::filesystem::perms::owner_all);
  set_app_environment(packaged);
  // A new build that comes up: the task returns and this launcher would end.
  const std::string build = test::stand_in_build(instance_names(user_config_dir()), true);
  test::write_file(dir / "new" / "L.exe", build);
  // Folders and base addresses are paired by position: data/a is reached as /a and data/b as /b,
  // because the server offers the data folder as its root. The offer therefore lists /a/L.exe
  // before /b/L.exe.
  devserver::write_launcher_manifests({dir / "data/a", dir / "data/b"}, {srv.url("/a"), srv.url("/b")}, 35,
                                      dir / "new" / "L.exe", srv.url("/download.txt"));
  Deployment d = deployment();
  d.DEV_LAUNCHER_MANIFEST_URLS = {srv.url("/a/manifest.json"), srv.url("/b/manifest.json")};
  set_deployment(d);
  const auto check = run_update_check();
  ASSERT_TRUE(check);
  EXPECT_EQ(check->banner_text, AUTO);
  UpdateBannerState state;
  state.apply(*check);
  // Fatal on purpose, since the task below should not run with an offer that does not allow a
  // self-update.
  ASSERT_EQ(banner_click(state, true), BannerClick::StartSelfUpdate);
  EXPECT_EQ(state.launcher.exe_urls(), (std::vector<std::string>{srv.url("/a/L.exe"), srv.url("/b/L.exe")}));
  EXPECT_EQ(state.launcher.page_url, srv.url("/download.txt"));
  // Afterwards the new build sits at the old path and the previous content is kept beside it under
  // L.old.exe.
  launcher_selfupdate_task(state.launcher, {});
  EXPECT_EQ(test::read_file(dir / "bin" / "L.exe"), build);
  EXPECT_EQ(test::read_file(dir / "bin" / "L.old.exe"), "#!/bin/sh\n# old\n");
}

TEST_F(UpdateBannerTest, AutomaticPatchUpdateStartsOnlyOnceForAPatchOffer) {
  struct Case {
    std::optional<std::string> action;
    bool attempted, busy, ticked, start;
  };
  // The first row is the only one that starts. The next three each change one flag from it, and
  // the last two swap the action for a launcher offer and for none.
  const Case cases[] = {
      {"patch", false, false, true, true},     {"patch", true, false, true, false},
      {"patch", false, true, true, false},     {"patch", false, false, false, false},
      {"launcher", false, false, true, false}, {std::nullopt, false, false, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(should_auto_apply_patch(c.action, c.attempted, c.busy, c.ticked), c.start)
        << c.action.value_or("-") << c.attempted << c.busy << c.ticked;
}

TEST_F(UpdateBannerTest, SelfUpdateAsksFirstAndReportsAFailureWithTheDownloadPage) {
  test::RecordingDialogs dialogs;
  // The first call is declined and the second accepted, which shows that the function passes the
  // user's answer on.
  dialogs.answers = {false, true};
  EXPECT_FALSE(confirm_launcher_selfupdate(dialogs));
  EXPECT_TRUE(confirm_launcher_selfupdate(dialogs));
  EXPECT_EQ(dialogs.shown[0],
            (test::RecordingDialogs::Shown{"yes/no", "Update Launcher",
                                           "Download and install the new launcher now?\n\nIt will restart itself "
                                           "automatically when finished."}));

  // The offer is complete, with address and checksum, so the failure has to come from the launcher
  // not being an installed one and not from missing data.
  LauncherOffer offer;
  offer.page_url = "https://td.example/get";
  offer.exe_url = "https://a.example/L.exe";
  offer.exe_sha256 = "ab12";
  try {
    launcher_selfupdate_task(offer, {});  // a development run
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    // The message has three parts: a prefix, the cause, and the page address taken from the offer,
    // so the user has a way on after a failure.
    EXPECT_STREQ(e.what(),
                 "Launcher update failed: Self-update only applies to the installed launcher.\n\n"
                 "You can still grab it from https://td.example/get");
  }
  EXPECT_NE(log().find("SELF-UPDATE FAIL:\n"), std::string::npos) << log();
}

TEST_F(UpdateBannerTest, ProgressBarFollowsItsReports) {
  // At width 1200 the 700 wide bar starts at (1200 - 700) / 2 = 250 and its label is centred at
  // 600. The fill is inset by 2: left 252, top 382, and bottom 380 + 22 - 2 = 400.
  const ProgressBarLayout l = progress_bar_layout(1200);
  EXPECT_EQ(std::vector<int>(
                {l.left, l.top, l.width, l.height, l.fill_left, l.fill_top, l.fill_bottom, l.label_x, l.label_y}),
            std::vector<int>({250, 380, 700, 22, 252, 382, 400, 600, 420}));
  struct Case {
    double fraction;
    const char* label;
    bool visible;
    int fill;
  };
  // The full fill is 700 - 2 * 2 = 696, so 0.5 gives 348 and 0.25 gives 174. A fraction of 3.0
  // stops at 696, while negative values and NaN give 0. A bar with no progress is hidden only if
  // its label is empty too.
  const Case cases[] = {
      {0.0, "", false, 0},      {-0.5, "", false, 0},     {0.0, "Starting...", true, 0},
      {-1.0, "x", true, 0},     {0.5, "", true, 348},     {0.25, "Downloading... 1.0 / 4.0 MB", true, 174},
      {1.0, "Done", true, 696}, {3.0, "Done", true, 696}, {std::nan(""), "x", true, 0},
  };
  for (const Case& c : cases) {
    const ProgressBarView v = progress_bar_view(c.fraction, c.label);
    EXPECT_EQ(v.visible, c.visible) << c.fraction << " " << c.label;
    EXPECT_EQ(v.fill_width, c.fill) << c.fraction << " " << c.label;
    // The label of a hidden bar is left unchecked, as it is not shown.
    if (c.visible) EXPECT_EQ(v.label, c.label);
  }
}

TEST_F(UpdateBannerTest, TaskOutcomeIsLoggedAndShown) {
  test::RecordingDialogs dialogs;
  std::vector<std::string> on_bar;
  const auto bar = [&](const std::string& t) { on_bar.push_back(t); };

  // Success returns no file to reveal and leaves the bar's text alone; the message goes to an
  // information dialog only.
  EXPECT_FALSE(report_task_outcome({true, "Patch installed!"}, dialogs, bar));
  EXPECT_EQ(dialogs.shown.back(), (test::RecordingDialogs::Shown{"info", "Download Files", "Patch installed!"}));
  EXPECT_TRUE(on_bar.empty());

  // A failure returns the log's path so the caller can point the user to it, and the short message
  // goes to the bar without the log hint that the dialog adds.
  const auto reveal = report_task_outcome({false, "Install failed: disk full"}, dialogs, bar);
  const auto log_file = app_environment().log_path();
  EXPECT_EQ(reveal, log_file);
  EXPECT_EQ(on_bar, std::vector<std::string>{"Install failed: disk full"});
  EXPECT_EQ(dialogs.shown.back(),
            (test::RecordingDialogs::Shown{"error", "Download Files",
                                           "Install failed: disk full\n\nA diagnostic log was saved to:\n" +
                                               log_file.string() +
                                               "\n\nPlease send that file to us (Discord) so we can see exactly what "
                                               "went wrong."}));
  // Read after both reports, so the two RESULT lines must stand in the same log, the failure
  // having been added to the success.
  const std::string l = log();
  EXPECT_NE(l.find("] RESULT: SUCCESS\n"), std::string::npos) << l;
  EXPECT_NE(l.find("] RESULT: FAILED \u2014 Install failed: disk full\n"), std::string::npos) << l;
}

}  // namespace
}  // namespace tarvsd
