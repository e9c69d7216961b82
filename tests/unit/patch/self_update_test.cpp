#include "patch/self_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/app_environment.h"
#include "core/error.h"
#include "core/single_instance.h"
#include "core/timings.h"
#include "platform/environment.h"
#include "support/file_server.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::FileServer;

constexpr const char* OLD_BUILD = "#!/bin/sh\n# launcher build 34\n";

// A packaged launcher "L.exe" in a folder of its own, with its log under APPDATA.
class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = timings();
    timings().download_retry_pause = Ms(1);
    test::write_file(exe, OLD_BUILD);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    use_mode(RunMode::Packaged);
  }
  void TearDown() override { timings() = saved_; }
  void use_mode(RunMode mode) {
    AppEnvironment env =
        mode == RunMode::Packaged ? AppEnvironment::packaged(dir / "unpack") : AppEnvironment::development(dir / "bin");
    env.executable = exe;
    set_app_environment(env);
  }
  // The new build: a script that leaves a mark where it was started.
  std::string new_build() const {
    const std::string mark = "\"" + (dir / "started").string() + "\"";
    return "#!/bin/sh\n# launcher build 35\necho \"$@\" > " + mark + "\npwd >> " + mark + "\n";
  }
  std::string log() { return test::read_file(app_environment().log_path()); }

  test::TempDir dir;
  test::ScopedAppEnvironment restore{dir.path()};
  test::ScopedEnvVar appdata{"APPDATA", (dir / "appdata").string()};
  fs::path exe = dir / "bin" / "L.exe";
  LauncherFiles files = launcher_files(exe);
  Timings saved_;
};

TEST_F(SelfUpdateTest, NamesBesideTheProgram) {
  EXPECT_EQ(files.new_exe, dir / "bin" / "L.new.exe");
  EXPECT_EQ(files.old_exe, dir / "bin" / "L.old.exe");
  const LauncherFiles bare = launcher_files("/opt/td/tarvsd-launcher");
  EXPECT_EQ(bare.new_exe, fs::path("/opt/td/tarvsd-launcher.new"));
  EXPECT_EQ(bare.old_exe, fs::path("/opt/td/tarvsd-launcher.old"));
}

TEST_F(SelfUpdateTest, VerifiedBuildIsSwappedInAndStartedFromTheMirror) {
  const std::string build = new_build();
  FileServer srv(build, "/L.exe");
  test::write_file(files.old_exe, "leftover of an earlier update");
  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  std::vector<std::pair<double, std::string>> seen;
  const std::string dead = "http://127.0.0.1:1/L.exe";

  run_launcher_selfupdate({dead, srv.url()}, test::sha256_hex(build), build.size(),
                          [&](double f, const std::string& t) { seen.emplace_back(f, t); });

  EXPECT_EQ(test::read_file(exe), build);
  EXPECT_EQ(test::read_file(files.old_exe), OLD_BUILD);
  EXPECT_FALSE(fs::exists(files.new_exe));
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), (std::pair<double, std::string>{0.0, "Downloading new launcher..."}));
  EXPECT_EQ(seen.back(), (std::pair<double, std::string>{1.0, "Installing update..."}));
  const std::string l = log();
  EXPECT_NE(l.find("SELF-UPDATE: downloading ['" + dead + "', '" + srv.url() + "'] (expect " +
                   std::to_string(build.size()) + " bytes)"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find("SELF-UPDATE: swapped in new exe; relaunching"), std::string::npos) << l;

  // The new build runs on its own, from its folder, with no arguments; the note left for it
  // makes it wait for this launcher to end rather than defer to it.
  EXPECT_TRUE(handover_announced(instance_names(user_config_dir()), platform::current_process_id()));
  const std::string want = "\n" + (dir / "bin").string() + "\n";
  for (int i = 0; i < 200 && test::read_file(dir / "started") != want; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(test::read_file(dir / "started"), want);
}

// The announced size shapes the requests and bounds what is written: a whole build that ends
// before it is taken on its digest alone (one longer than announced is cut there, below).
TEST_F(SelfUpdateTest, AWholeBuildShorterThanAnnouncedIsTakenOnItsDigest) {
  const std::string build = new_build();
  FileServer srv(build, "/L.exe", [](int) { return Answer::Full200; });
  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  run_launcher_selfupdate({srv.url()}, test::sha256_hex(build), build.size() + 3, {});
  EXPECT_EQ(srv.ranges().size(), 1u);
  EXPECT_EQ(test::read_file(exe), build);
  for (int i = 0; i < 200 && !fs::exists(dir / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(SelfUpdateTest, AManifestWithoutASizeFetchesTheBuildWhole) {
  const std::string build = new_build();
  FileServer srv(build, "/L.exe");
  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  run_launcher_selfupdate({srv.url()}, test::sha256_hex(build), std::nullopt, {});
  EXPECT_EQ(srv.ranges(), std::vector<std::string>{""});
  EXPECT_EQ(test::read_file(exe), build);
  EXPECT_NE(log().find("SELF-UPDATE: downloading ['" + srv.url() + "'] (expect None bytes)\n"), std::string::npos)
      << log();
  for (int i = 0; i < 200 && !fs::exists(dir / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(SelfUpdateTest, ABuildThatFailsItsChecksChangesNothing) {
  const std::string build = new_build();
  struct Case {
    const char* name;
    std::string sha;
    std::uint64_t size;
    Answer answer;
    const char* error;
    bool remote = false;  // the manifest names a plain http address elsewhere
  };
  const Case cases[] = {
      {"wrong digest", test::sha256_hex(build + "x"), build.size(), Answer::Honour,
       "Download failed after 15 consecutive errors (ALTERED IN TRANSIT: "},
      {"shorter size announced", test::sha256_hex(build), build.size() - 3, Answer::Honour,
       "Download failed after 15 consecutive errors (ALTERED IN TRANSIT: "},
      {"whole build longer than announced", test::sha256_hex(build), build.size() - 3, Answer::Full200,
       "Download failed after 15 consecutive errors (ALTERED IN TRANSIT: "},
      {"plain http elsewhere", test::sha256_hex(build), build.size(), Answer::Honour,
       "Download refused: http://198.51.100.7/L.exe is not an https address", true},
      {"no digest", "", build.size(), Answer::Honour, "The new launcher comes without a SHA-256 digest"},
  };
  for (const Case& c : cases) {
    FileServer srv(build, "/L.exe", [&](int) { return c.answer; });
    try {
      run_launcher_selfupdate({c.remote ? "http://198.51.100.7/L.exe" : srv.url()}, c.sha, c.size, {});
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).find(c.error), 0u) << c.name << ": " << e.what();
    }
    EXPECT_EQ(test::read_file(exe), OLD_BUILD) << c.name;
    EXPECT_FALSE(fs::exists(files.old_exe)) << c.name;
    EXPECT_FALSE(fs::exists(files.new_exe)) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "started"));
}

TEST_F(SelfUpdateTest, DevelopmentRunRefusesWithoutDownloading) {
  use_mode(RunMode::Development);
  FileServer srv(new_build(), "/L.exe");
  try {
    run_launcher_selfupdate({srv.url()}, test::sha256_hex(new_build()), new_build().size(), {});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Self-update only applies to the installed launcher.");
  }
  EXPECT_TRUE(srv.ranges().empty());
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
}

TEST_F(SelfUpdateTest, AFailedRenameNeverLeavesThePlayerWithoutALauncher) {
  // First rename blocked: a folder that cannot be removed holds the ".old" name.
  const std::string build = new_build();
  FileServer srv(build, "/L.exe");
  test::write_file(files.old_exe / "busy", "x");
  try {
    run_launcher_selfupdate({srv.url()}, test::sha256_hex(build), build.size(), {});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("Cannot rename L.exe to L.old.exe: "), 0u) << e.what();
  }
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
  fs::remove_all(files.old_exe);
  fs::remove(files.new_exe);

  // Second rename fails (the new file vanished after its check): the old file comes back.
  try {
    swap_launcher_files(files);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("Cannot rename L.new.exe to L.exe: "), 0u) << e.what();
  }
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
  EXPECT_FALSE(fs::exists(files.old_exe));
  EXPECT_NE(log().find("old exe restored"), std::string::npos) << log();
}

// Cancel, or the launcher's end, while the new build downloads: the running launcher stays
// as it was and nothing is half-swapped.
TEST_F(SelfUpdateTest, AStopWhileDownloadingLeavesTheLauncherAsItWas) {
  const std::string build = test::pattern_bytes(600000);
  FileServer srv(build, "/L.exe");
  std::stop_source stop;
  try {
    run_launcher_selfupdate(
        {srv.url()}, test::sha256_hex(build), build.size(),
        [&](double f, const std::string&) {
          if (f > 0.0) stop.request_stop();
        },
        stop.get_token());
    ADD_FAILURE() << "not stopped";
  } catch (const Error& e) {
    EXPECT_TRUE(e.cancelled()) << e.what();
  }
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
  EXPECT_FALSE(fs::exists(files.old_exe));
  EXPECT_FALSE(fs::exists(files.new_exe));
  EXPECT_EQ(log().find("swapped in"), std::string::npos);
}

TEST_F(SelfUpdateTest, LeftoversAreRemovedOnlyBesideThePackagedLauncher) {
  for (RunMode mode : {RunMode::Development, RunMode::Packaged}) {
    use_mode(mode);
    test::write_file(files.old_exe, "old");
    test::write_file(files.new_exe, "partial");
    cleanup_old_launcher();
    const bool packaged = mode == RunMode::Packaged;
    EXPECT_EQ(fs::exists(files.old_exe), !packaged);
    EXPECT_EQ(fs::exists(files.new_exe), !packaged);
  }
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
  // One that cannot be removed is left for a later start, without an error.
  test::write_file(files.old_exe / "held", "x");
  EXPECT_NO_THROW(cleanup_old_launcher());
}

}  // namespace
}  // namespace tarvsd
