/*
 * Runs the launcher's self-update from download to restart on small shell scripts that stand for
 * the old and the new build. A run checks the mode and the free space, downloads beside the
 * program, compares the digest, renames the running file to its old name and the new file into its
 * place, then starts it. The tests break this chain at one step after another and check which
 * files are left under the three names. Once the new build has started, the caller must wait for
 * its sign of life and put the old build back if none comes. The log, the mark left by a started
 * script and the requests seen by the file server show how far a run got.
 */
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
#include "platform/process.h"
#include "support/file_server.h"
#include "support/small_disk.h"
#include "support/stand_in_build.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::FileServer;

// Tests tell by this text which build lies under the program's name. It leaves no mark when run,
// so a "started" file can only come from a new build.
constexpr const char* OLD_BUILD = "#!/bin/sh\n# launcher build 34\n";

// A packaged launcher "L.exe" in a folder of its own, with its log under APPDATA.
class SelfUpdateTest : public ::testing::Test {
 protected:
  // The short retry pause keeps tests with failing sources quick. The permissions are set after
  // the file is written, and include group bits so that the swap test can tell a mode carried over
  // from the old file from a default one.
  void SetUp() override {
    saved_ = timings();
    timings().download_retry_pause = Ms(1);
    test::write_file(exe, OLD_BUILD);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    use_mode(RunMode::Packaged);
  }
  void TearDown() override { timings() = saved_; }
  // Both modes name the same executable, so a test that switches modes still acts on the same
  // three files.
  void use_mode(RunMode mode) {
    AppEnvironment env =
        mode == RunMode::Packaged ? AppEnvironment::packaged(dir / "unpack") : AppEnvironment::development(dir / "bin");
    env.executable = exe;
    set_app_environment(env);
  }
  // The new build: a script that leaves a mark where it was started.
  std::string new_build() const {
    // The script writes its arguments on the first line and its working folder on the second.
    // Without arguments the first line is empty, so the mark reads "\n<folder>\n".
    const std::string mark = "\"" + (dir / "started").string() + "\"";
    return "#!/bin/sh\n# launcher build 35\necho \"$@\" > " + mark + "\npwd >> " + mark + "\n";
  }
  std::string log() { return test::read_file(app_environment().log_path()); }

  // The order of these members matters: each initialiser below uses dir or exe, which must exist
  // by then. The folder is destroyed last, after the environment has been restored.
  test::TempDir dir;
  test::ScopedAppEnvironment restore{dir.path()};
  test::ScopedEnvVar appdata{"APPDATA", (dir / "appdata").string()};
  fs::path exe = dir / "bin" / "L.exe";
  LauncherFiles files = launcher_files(exe);
  Timings saved_;
};

TEST_F(SelfUpdateTest, ShortOfSpaceTheNewBuildIsNotFetched) {
  const std::string build = new_build();
  FileServer srv(build, "/L.exe");
  std::string text;
  {
    // One million bytes appear as "1 MB free" in the message. The inner scope ends the pretended
    // shortage before the files are checked.
    test::ScopedFreeSpace free(1000000);
    try {
      run_launcher_selfupdate({srv.url()}, test::sha256_hex(build), build.size(), {});
    } catch (const std::exception& e) {
      text = e.what();
    }
  }
  EXPECT_EQ(text.rfind("Not enough free space on " + exe.parent_path().string() + ": ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(" MB needed, 1 MB free.")) << text;
  // No request at all reached the server, so the space check comes before the first byte is asked
  // for.
  EXPECT_TRUE(srv.ranges().empty());
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
  EXPECT_FALSE(fs::exists(files.new_exe));
}

TEST_F(SelfUpdateTest, NamesBesideTheProgram) {
  EXPECT_EQ(files.new_exe, dir / "bin" / "L.new.exe");
  EXPECT_EQ(files.old_exe, dir / "bin" / "L.old.exe");
  // A name with an extension gets the mark in front of it, as in L.new.exe; a name without one
  // gets it at the end.
  const LauncherFiles bare = launcher_files("/opt/td/tarvsd-launcher");
  EXPECT_EQ(bare.new_exe, fs::path("/opt/td/tarvsd-launcher.new"));
  EXPECT_EQ(bare.old_exe, fs::path("/opt/td/tarvsd-launcher.old"));
}

TEST_F(SelfUpdateTest, VerifiedBuildIsSwappedInAndStartedFromTheMirror) {
  const std::string build = new_build();
  FileServer srv(build, "/L.exe");
  // The old name is already taken here. The update has to clear it, because the running file needs
  // that name; the check for OLD_BUILD below shows that it did.
  test::write_file(files.old_exe, "leftover of an earlier update");
  // Points the user's run-time folder at the temporary one, which keeps the update's notes away
  // from a launcher really installed here.
  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  std::vector<std::pair<double, std::string>> seen;
  // Nothing listens on this port, so the first source fails and the build has to come from the
  // second.
  const std::string dead = "http://127.0.0.1:1/L.exe";

  run_launcher_selfupdate({dead, srv.url()}, test::sha256_hex(build), build.size(),
                          [&](double f, const std::string& t) { seen.emplace_back(f, t); });

  EXPECT_EQ(test::read_file(exe), build);
  EXPECT_EQ(test::read_file(files.old_exe), OLD_BUILD);
  EXPECT_FALSE(fs::exists(files.new_exe));
  // The downloaded file takes over the mode of the one it replaces. Without the execute bit the
  // script could not be started.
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
  // says that this launcher waits for its window.
  EXPECT_TRUE(update_start_awaited(instance_names(user_config_dir()), platform::current_process_id()));
  const std::string want = "\n" + (dir / "bin").string() + "\n";
  // Waits up to 200 x 50 ms = 10 s. It compares the whole text because the script writes in two
  // steps, and a file that merely exists may still lack the folder line.
  for (int i = 0; i < 200 && test::read_file(dir / "started") != want; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(test::read_file(dir / "started"), want);
}

// The announced size shapes the requests and bounds what is written: a whole build that ends
// before it is taken on its digest alone (one longer than announced is cut there, below).
TEST_F(SelfUpdateTest, AWholeBuildShorterThanAnnouncedIsTakenOnItsDigest) {
  const std::string build = new_build();
  // The server sends the whole file whatever range was asked for, so the body ends 3 bytes before
  // the announced size.
  FileServer srv(build, "/L.exe", [](int) { return Answer::Full200; });
  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  run_launcher_selfupdate({srv.url()}, test::sha256_hex(build), build.size() + 3, {});
  // The missing 3 bytes lead to no second request.
  EXPECT_EQ(srv.ranges().size(), 1u);
  EXPECT_EQ(test::read_file(exe), build);
  // The script runs on its own after the update returns; waiting for its mark keeps the temporary
  // folder in place until it has got that far.
  for (int i = 0; i < 200 && !fs::exists(dir / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(SelfUpdateTest, AManifestWithoutASizeFetchesTheBuildWhole) {
  const std::string build = new_build();
  FileServer srv(build, "/L.exe");
  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  run_launcher_selfupdate({srv.url()}, test::sha256_hex(build), std::nullopt, {});
  // A single request with an empty range: without a size there is nothing to divide into parts.
  EXPECT_EQ(srv.ranges(), std::vector<std::string>{""});
  EXPECT_EQ(test::read_file(exe), build);
  EXPECT_NE(log().find("SELF-UPDATE: downloading ['" + srv.url() + "'] (expect None bytes)\n"), std::string::npos)
      << log();
  for (int i = 0; i < 200 && !fs::exists(dir / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(SelfUpdateTest, ABuildThatFailsItsChecksChangesNothing) {
  const std::string build = new_build();
  // sha and size are what the manifest announces; the server holds the same build in every case.
  struct Case {
    const char* name;
    std::string sha;
    std::uint64_t size;
    Answer answer;
    const char* error;
    bool remote = false;  // the manifest names a plain http address elsewhere
  };
  // With 3 bytes too few announced, the digest of the full build cannot match what is kept,
  // whether the server honours the range or sends everything. The last two cases are refused for
  // their address or their missing digest, each with a message of its own.
  const Case cases[] = {
      {"wrong digest", test::sha256_hex(build + "x"), build.size(), Answer::Honour,
       "Download failed: no source served a file that matches its digest (ALTERED IN TRANSIT: "},
      {"shorter size announced", test::sha256_hex(build), build.size() - 3, Answer::Honour,
       "Download failed: no source served a file that matches its digest (ALTERED IN TRANSIT: "},
      {"whole build longer than announced", test::sha256_hex(build), build.size() - 3, Answer::Full200,
       "Download failed: no source served a file that matches its digest (ALTERED IN TRANSIT: "},
      {"plain http elsewhere", test::sha256_hex(build), build.size(), Answer::Honour,
       "Download refused: http://198.51.100.7/L.exe is not an https address", true},
      {"no digest", "", build.size(), Answer::Honour, "The new launcher comes without a SHA-256 digest"},
  };
  for (const Case& c : cases) {
    FileServer srv(build, "/L.exe", [&](int) { return c.answer; });
    try {
      // The local server is plain http too and is accepted, so the refusal depends on the host as
      // well as on the scheme.
      run_launcher_selfupdate({c.remote ? "http://198.51.100.7/L.exe" : srv.url()}, c.sha, c.size, {});
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      // Position 0 means that the message starts with the expected text; what follows it may vary
      // with the source.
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
  // The mode is checked before any request is made, although the source, digest and size given are
  // all good.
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
  // Leaves only the program itself. The swap below then succeeds in its first rename and finds no
  // file for its second.
  fs::remove_all(files.old_exe);
  fs::remove(files.new_exe);

  // Second rename fails (the new file vanished after its check): the old file comes back.
  try {
    // Called directly, without a download, because a full run would fetch the new file again and
    // the second rename would succeed.
    swap_launcher_files(files);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("Cannot rename L.new.exe to L.exe: "), 0u) << e.what();
  }
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
  EXPECT_FALSE(fs::exists(files.old_exe));
  EXPECT_NE(log().find("old exe restored"), std::string::npos) << log();
}

// The old build keeps its file beside the new one until the new one says its window is up;
// a new build that ends first, or never says so, is replaced by the old one again.
TEST_F(SelfUpdateTest, TheOldBuildComesBackUnlessTheNewOneSaysItIsUp) {
  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  const InstanceNames names = instance_names(user_config_dir());
  struct Case {
    const char* name;
    std::string build;
    Ms limit;
    NewBuildStart want;
  };
  // The limits make the cause of each result plain: "exit 3" comes long before 20 s, so Ended must
  // be noticed from the process, while "sleep 30" far outlasts 700 ms, so Silent must come from
  // the limit.
  const Case cases[] = {
      {"comes up", test::stand_in_build(names, true, "sleep 2"), Ms(20000), NewBuildStart::CameUp},
      {"ends at once", test::stand_in_build(names, false, "exit 3"), Ms(20000), NewBuildStart::Ended},
      {"never says so", test::stand_in_build(names, false, "sleep 30"), Ms(700), NewBuildStart::Silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass starts again from the old build, since a pass that comes up leaves the new one
    // under this name.
    test::write_file(exe, OLD_BUILD);
    FileServer srv(c.build, "/L.exe");
    const long pid = run_launcher_selfupdate({srv.url()}, test::sha256_hex(c.build), c.build.size(), {});
    ASSERT_GT(pid, 0);
    const NewBuildStart start = await_new_build(pid, c.limit);
    EXPECT_EQ(start, c.want);
    // await_new_build only reports; putting the old file back is a separate step for the caller,
    // which also passes the pid so that a silent build can be ended.
    if (start != NewBuildStart::CameUp) restore_previous_launcher(files, pid);
    const bool up = c.want == NewBuildStart::CameUp;
    EXPECT_EQ(test::read_file(exe), up ? c.build : OLD_BUILD);
    // The new build removes the old file once this one has ended.
    EXPECT_EQ(fs::exists(files.old_exe), up);
    // Both notes must be gone after every outcome, or a later start could take them for its own.
    EXPECT_FALSE(fs::exists(names.update_pending_file));
    EXPECT_FALSE(fs::exists(names.update_up_file));
    if (!up) EXPECT_FALSE(platform::process_running(pid)) << "a silent new build is ended";
    fs::remove(files.old_exe);
  }
  EXPECT_NE(log().find("SELF-UPDATE: new exe did not come up; previous exe restored"), std::string::npos) << log();
}

TEST_F(SelfUpdateTest, ANewBuildThatCannotBeStartedPutsTheOldOneBack) {
  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  // The digest matches, so this text passes the check and is swapped in; only the start fails.
  // Here run_launcher_selfupdate rolls back by itself, because the caller never gets a pid to wait
  // for.
  const std::string build = "not a program the system can start\n";
  FileServer srv(build, "/L.exe");
  try {
    run_launcher_selfupdate({srv.url()}, test::sha256_hex(build), build.size(), {});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), UPDATE_ROLLED_BACK);
  }
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
  EXPECT_FALSE(fs::exists(files.old_exe));
  // The note for the new build is withdrawn too, as no start is awaited any more.
  EXPECT_FALSE(fs::exists(instance_names(user_config_dir()).update_pending_file));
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
          // The first report is 0.0, before any data has arrived. Waiting for a larger value puts
          // the stop inside the download.
          if (f > 0.0) stop.request_stop();
        },
        stop.get_token());
    ADD_FAILURE() << "not stopped";
  } catch (const Error& e) {
    // A stop arrives as an Error marked as cancelled, which lets a caller tell it from a failed
    // download.
    EXPECT_TRUE(e.cancelled()) << e.what();
  }
  EXPECT_EQ(test::read_file(exe), OLD_BUILD);
  EXPECT_FALSE(fs::exists(files.old_exe));
  EXPECT_FALSE(fs::exists(files.new_exe));
  EXPECT_EQ(log().find("swapped in"), std::string::npos);
}

TEST_F(SelfUpdateTest, LeftoversAreRemovedOnlyBesideThePackagedLauncher) {
  // Development comes first and must leave both files alone; the packaged pass writes them anew
  // and must remove both.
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
  // The last pass left the packaged mode set, so removal is really attempted. The old name is now
  // a folder with a file in it.
  EXPECT_NO_THROW(cleanup_old_launcher());
}

}  // namespace
}  // namespace tarvsd
