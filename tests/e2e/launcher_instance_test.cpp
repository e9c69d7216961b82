// One launcher per player, with the real program: a second start brings the first window
// forward and ends, a crashed launcher's lock does not block the next start, and a copy
// the launcher starts itself waits for it to end and takes over.
#ifndef _WIN32
#include <signal.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/names.h"
#include "core/single_instance.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using platform::Process;

// The ways a launcher can be ended from outside: killed (no clean-up of its own at all),
// and, off Windows, asked to end (SIGTERM). Windows' TerminateProcess is the kill.
enum class Ending { Kill, Term };
#ifdef _WIN32
const Ending ENDINGS[] = {Ending::Kill};
#else
const Ending ENDINGS[] = {Ending::Kill, Ending::Term};
#endif

void end_process(Process& p, Ending how) {
#ifdef _WIN32
  p.terminate();
#else
  ::kill(static_cast<pid_t>(p.pid()), how == Ending::Kill ? SIGKILL : SIGTERM);
#endif
}

class LauncherInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "bin");
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    // A copy of its own: a development launcher keeps its settings and log beside itself.
    std::error_code ec;
    fs::create_hard_link(TARVSD_LAUNCHER_EXE, launcher, ec);
    if (ec) fs::copy_file(TARVSD_LAUNCHER_EXE, launcher);
  }
  void TearDown() override {
    for (const auto& p : started)
      if (!p->poll()) end_process(*p, Ending::Kill), p->wait();
  }

  std::shared_ptr<Process> start(std::vector<std::string> args = {}) {
    platform::ProcessOptions options;
    options.program = launcher;
    options.args = std::move(args);
    options.working_dir = dir / "bin";
    options.extra_env = {{"XDG_RUNTIME_DIR", run.string()}, {"QT_QPA_PLATFORM", "offscreen"}};
#ifdef _WIN32
    // The copy lies away from the build's DLLs and Qt's plugin folders, which Windows finds
    // beside a program: it is shown where they are.
    const std::string build_bin = fs::path(TARVSD_LAUNCHER_EXE).parent_path().make_preferred().string();
    options.extra_env["PATH"] = build_bin + ";" + platform::env_var("PATH").value_or("");
    options.extra_env["QT_PLUGIN_PATH"] = build_bin;
#endif
    started.push_back(Process::start(options));
    return started.back();
  }
  static bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 1500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  InstanceNames names() const { return instance_names(dir / "bin"); }
  long lock_holder() const { return platform::FileLock::holder(names().lock_file); }
  // Holds the lock, so it takes the requests of later starts.
  bool ready(const Process& p) const { return lock_holder() == p.pid() && fs::exists(names().requests_dir); }
  // Every request was taken: the raise reached the running launcher.
  bool requests_taken() const { return fs::is_empty(names().requests_dir); }
  // Still running a while after it started: it did not defer to another launcher.
  static bool runs_on(Process& p) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return !p.poll().has_value();
  }
  std::string log() const { return test::read_file(dir / "bin" / LOG_FILE); }
  // How a launcher that should still run ended, and its log.
  std::string ended(Process& p) const { return "exit code " + std::to_string(p.poll().value_or(-1)) + "\n" + log(); }

  test::TempDir dir;
  fs::path run = dir / "run";
  fs::path launcher = dir / "bin" / fs::path(TARVSD_LAUNCHER_EXE).filename();  // with ".exe" on Windows
  test::ScopedEnvVar runtime{"XDG_RUNTIME_DIR", run.string()};
  std::vector<std::shared_ptr<Process>> started;
};

TEST_F(LauncherInstanceTest, SecondStartBringsTheFirstForwardAndEnds) {
  auto first = start();
  ASSERT_TRUE(wait_until([&] { return ready(*first); })) << log();

  for (int i = 0; i < 2; ++i) {
    auto again = start();
    EXPECT_EQ(again->wait_for(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(requests_taken());
  }
  EXPECT_FALSE(first->poll()) << "the first launcher runs on";
  EXPECT_EQ(lock_holder(), first->pid());
}

// A launcher that is gone, however it ended, never swallows the next start: not killed
// (its lock is the system's and goes with it, even before anyone reaps the process), not
// ended a moment before.
TEST_F(LauncherInstanceTest, StartRightAfterTheFirstEndsRuns) {
  for (const Ending how : ENDINGS) {
    auto first = start();
    ASSERT_TRUE(wait_until([&] { return ready(*first); })) << log();
    end_process(*first, how);
    auto next = start();
    ASSERT_TRUE(wait_until([&] { return ready(*next) || next->poll().has_value(); })) << log();
    EXPECT_TRUE(runs_on(*next)) << (how == Ending::Kill ? "killed" : "terminated");
    first->wait();
    // ... and answers the start after it.
    auto third = start();
    EXPECT_EQ(third->wait_for(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(requests_taken());
    end_process(*next, Ending::Kill);
    next->wait();
  }
}

TEST_F(LauncherInstanceTest, CopyStartedByTheLauncherWaitsAndTakesOver) {
  // A note left by a launcher that ended goes once the next one holds the lock; only after
  // that may the test leave a note of its own, or the first launcher would take it away.
  fs::create_directories(names().handover_file.parent_path());
  test::write_file(names().handover_file, "1");
  auto first = start();
  ASSERT_TRUE(wait_until([&] { return ready(*first) && !fs::exists(names().handover_file); })) << log();

  // What the launcher leaves before it starts the copy that replaces it.
  test::write_file(names().handover_file, std::to_string(first->pid()));
  auto restarted = start();
  EXPECT_TRUE(runs_on(*restarted)) << "it waits rather than deferring; " << ended(*restarted);
  EXPECT_TRUE(!fs::exists(names().requests_dir) || requests_taken()) << "it does not ask the first to come forward";
  EXPECT_EQ(lock_holder(), first->pid());

  end_process(*first, Ending::Term);
  first->wait();
  ASSERT_TRUE(wait_until([&] { return ready(*restarted) || restarted->poll().has_value(); })) << log();
  EXPECT_TRUE(runs_on(*restarted)) << ended(*restarted);
  EXPECT_TRUE(wait_until([&] { return !fs::exists(names().handover_file); })) << "the note is gone once it took over";
}

// After a self-update: the old build holds the lock and waits; the new build shows its
// window, says so, and takes the lock once the old build has let go of it.
TEST_F(LauncherInstanceTest, NewBuildAfterAnUpdateSaysItIsUpThenTakesOver) {
  fs::create_directories(names().lock_file.parent_path());
  auto old_build = platform::FileLock::try_lock(names().lock_file);  // this test plays the old build
  ASSERT_TRUE(old_build);
  announce_update_start(names());
  auto new_build = start();
  ASSERT_TRUE(wait_until([&] { return take_update_confirmation(names()) || new_build->poll().has_value(); })) << log();
  EXPECT_FALSE(new_build->poll()) << ended(*new_build);
  EXPECT_FALSE(fs::exists(names().update_pending_file));

  old_build->release();
  ASSERT_TRUE(wait_until([&] { return ready(*new_build) || new_build->poll().has_value(); })) << log();
  EXPECT_TRUE(runs_on(*new_build)) << ended(*new_build);
}

#ifndef _WIN32
// A kill from outside or Ctrl-C ends the launcher as closing its window does: in order, to
// the end of its main(), not cut off in the middle of its work.
TEST_F(LauncherInstanceTest, ASignalEndsTheLauncherInOrder) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    auto p = start();
    ASSERT_TRUE(wait_until([&] { return ready(*p); })) << log();
    ::kill(static_cast<pid_t>(p->pid()), sig);
    EXPECT_EQ(p->wait_for(std::chrono::seconds(30)), 0) << log();
    const std::string l = log();
    const auto asked = l.rfind("end requested by the system");
    ASSERT_NE(asked, std::string::npos) << l;
    EXPECT_NE(l.find("end: launcher closed", asked), std::string::npos) << l;
  }
}
#endif

}  // namespace
}  // namespace tarvsd
