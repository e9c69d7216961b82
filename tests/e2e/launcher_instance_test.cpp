// One launcher per player, with the real program: a second start brings the first window
// forward and ends, a crashed launcher's lock does not block the next start, and a copy
// the launcher starts itself waits for it to end and takes over.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/names.h"
#include "core/single_instance.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using platform::Process;

constexpr const char* RAISED_LINE = "another start of the launcher: window brought forward";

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
      if (!p->poll()) ::kill(static_cast<pid_t>(p->pid()), SIGKILL), p->wait();
  }

  std::shared_ptr<Process> start(std::vector<std::string> args = {}) {
    platform::ProcessOptions options;
    options.program = launcher;
    options.args = std::move(args);
    options.working_dir = dir / "bin";
    options.extra_env = {{"XDG_RUNTIME_DIR", run.string()}, {"QT_QPA_PLATFORM", "offscreen"}};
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
  // The process id the lock file names (QLockFile writes it on its first line).
  long lock_holder() const {
    std::ifstream in(names().lock_file);
    long pid = 0;
    in >> pid;
    return pid;
  }
  // Holds the lock, so it takes the requests of later starts.
  bool ready(const Process& p) const { return lock_holder() == p.pid() && fs::exists(names().requests_dir); }
  std::string log() const { return test::read_file(dir / "bin" / LOG_FILE); }

  test::TempDir dir;
  fs::path run = dir / "run";
  fs::path launcher = dir / "bin" / "tarvsd-launcher";
  test::ScopedEnvVar runtime{"XDG_RUNTIME_DIR", run.string()};
  std::vector<std::shared_ptr<Process>> started;
};

TEST_F(LauncherInstanceTest, SecondStartBringsTheFirstForwardAndEnds) {
  auto first = start();
  ASSERT_TRUE(wait_until([&] { return ready(*first); })) << log();

  auto second = start();
  EXPECT_EQ(second->wait_for(std::chrono::seconds(30)), 0);
  EXPECT_FALSE(first->poll()) << "the first launcher runs on";
  EXPECT_NE(log().find(RAISED_LINE), std::string::npos) << log();
  EXPECT_EQ(lock_holder(), first->pid());
}

TEST_F(LauncherInstanceTest, LockOfACrashedLauncherDoesNotBlockTheNext) {
  auto crashed = start();
  ASSERT_TRUE(wait_until([&] { return ready(*crashed); })) << log();
  ::kill(static_cast<pid_t>(crashed->pid()), SIGKILL);
  crashed->wait();
  ASSERT_TRUE(fs::exists(names().lock_file));

  auto next = start();
  ASSERT_TRUE(wait_until([&] { return ready(*next) || next->poll().has_value(); })) << log();
  EXPECT_FALSE(next->poll()) << "it runs as the player's launcher";
  // ... and answers the start after it.
  auto third = start();
  EXPECT_EQ(third->wait_for(std::chrono::seconds(30)), 0);
  EXPECT_NE(log().find(RAISED_LINE), std::string::npos) << log();
}

TEST_F(LauncherInstanceTest, CopyStartedByTheLauncherWaitsAndTakesOver) {
  auto first = start();
  ASSERT_TRUE(wait_until([&] { return ready(*first); })) << log();

  auto restarted = start({TAKEOVER_ARG});
  ASSERT_TRUE(wait_until([&] { return log().find("restart: waiting") != std::string::npos; })) << log();
  EXPECT_FALSE(restarted->poll()) << "it waits rather than deferring";
  EXPECT_EQ(log().find(RAISED_LINE), std::string::npos) << "it does not ask the first to come forward";

  ::kill(static_cast<pid_t>(first->pid()), SIGTERM);
  first->wait();
  ASSERT_TRUE(wait_until([&] { return ready(*restarted) || restarted->poll().has_value(); })) << log();
  EXPECT_FALSE(restarted->poll());
}

}  // namespace
}  // namespace tarvsd
