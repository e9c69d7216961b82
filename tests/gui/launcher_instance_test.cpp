// The player's one launcher, in-process: a later start's request is taken by the holder's
// event loop, and a start that asks a launcher which is on its way out takes its place.
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/environment.h"
#include "support/temp_dir.h"
#include "window/launcher_instance.h"

namespace tarvsd::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Answer = LauncherInstance::Answer;

class LauncherInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir / "run"); }

  TempDir dir;
  InstanceNames names{dir / "run/a.lock", dir / "run/a.requests"};

  // Runs the event loop (the holder's side) until `answer` is there.
  static Answer settle(std::future<Answer>& answer) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (answer.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < until)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    return answer.get();
  }
  bool no_requests_left() const { return fs::is_empty(names.requests_dir); }
};

TEST_F(LauncherInstanceTest, LaterStartIsAnsweredByTheHolder) {
  LauncherInstance first(names);
  int raised = 0;
  first.on_raise = [&] { ++raised; };
  ASSERT_TRUE(first.claim(0ms));

  LauncherInstance second(names);
  EXPECT_FALSE(second.claim(0ms));
  EXPECT_FALSE(second.claim(100ms)) << "waiting does not help while the holder runs";
  auto answer = std::async(std::launch::async, [&] { return second.ask_to_raise(20s); });
  EXPECT_EQ(settle(answer), Answer::Raised);
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(no_requests_left());
}

TEST_F(LauncherInstanceTest, StartDuringTheHoldersCloseTakesOver) {
  // A holder busy closing: it runs no event loop any more, and its lock goes first.
  auto holder = platform::FileLock::try_lock(names.lock_file);
  ASSERT_TRUE(holder);
  std::thread closing([&] {
    std::this_thread::sleep_for(200ms);
    holder->release();
  });
  LauncherInstance second(names);
  EXPECT_EQ(second.ask_to_raise(20s), Answer::Claimed);
  closing.join();
  EXPECT_TRUE(no_requests_left());

  // It answers the next start as the player's launcher.
  int raised = 0;
  second.on_raise = [&] { ++raised; };
  LauncherInstance third(names);
  auto answer = std::async(std::launch::async, [&] { return third.ask_to_raise(20s); });
  EXPECT_EQ(settle(answer), Answer::Raised);
  EXPECT_EQ(raised, 1);
}

TEST_F(LauncherInstanceTest, UnansweredRequestStaysForTheHolder) {
  LauncherInstance first(names);
  ASSERT_TRUE(first.claim(0ms));
  LauncherInstance second(names);
  EXPECT_EQ(second.ask_to_raise(100ms), Answer::Unanswered);
  // Its event loop picks the request up once it runs.
  int raised = 0;
  first.on_raise = [&] { ++raised; };
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (raised == 0 && std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(no_requests_left());
}

TEST_F(LauncherInstanceTest, CopyTakingOverGetsTheLockOnceItIsFree) {
  auto holder = platform::FileLock::try_lock(names.lock_file);
  ASSERT_TRUE(holder);
  LauncherInstance copy(names);
  EXPECT_FALSE(copy.claim(300ms)) << "it waits while the first runs";
  std::thread ending([&] {
    std::this_thread::sleep_for(200ms);
    holder->release();
  });
  EXPECT_TRUE(copy.claim(20s));
  ending.join();
}

#ifndef _WIN32
// Another user of the machine prepares the shared temporary folder before the player's first
// start: a lock held under the player's name, a requests folder full of requests, and links
// where the player's requests would go. None of it reaches the player's launcher.
TEST(LauncherInstanceAttackTest, WhatOthersPlantInTheSharedFolderIsNeverUsed) {
  TempDir dir;
  const fs::path shared = dir / "tmp";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  ScopedEnvVar tmp("TMPDIR", shared.string());
  ScopedEnvVar runtime("XDG_RUNTIME_DIR", "");
  ScopedEnvVar cache("XDG_CACHE_HOME", (dir / "cache").string());
  const fs::path settings = dir / "settings";
  const std::string key = instance_key(platform::current_user_id(), settings);
  const fs::path victim = write_file(dir / "home" / "notes.txt", "the player's");

  // A lock taken in advance, so that every start of the player's would end at once.
  auto squatter = platform::FileLock::try_lock(shared / (key + ".lock"));
  ASSERT_TRUE(squatter);
  // A flood of requests that would raise the window again and again.
  for (int i = 0; i < 50; ++i) write_file(shared / (key + ".requests") / ("raise-" + std::to_string(i)), "");

  const InstanceNames names = instance_names(settings);
  ASSERT_FALSE(names.lock_file.empty());
  EXPECT_EQ(names.lock_file.parent_path(), dir / "cache" / "tarvsd-launcher");
  LauncherInstance first(names);
  int raised = 0;
  first.on_raise = [&] { ++raised; };
  ASSERT_TRUE(first.claim(0ms)) << "the planted lock kept the player's launcher from starting";
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(raised, 0) << "the planted requests raised the window";

  // A later start's request: a link under its name is not written through, wherever it is.
  const std::string request = "raise-" + std::to_string(platform::current_process_id());
  for (const fs::path& folder : {shared / (key + ".requests"), names.requests_dir}) {
    std::error_code ec;
    fs::create_symlink(victim, folder / request, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  LauncherInstance second(names);
  EXPECT_EQ(second.ask_to_raise(200ms), Answer::Unanswered);
  EXPECT_EQ(read_file(victim), "the player's");
}

// A link planted where the lock file goes is not followed: its target is not truncated.
TEST(LauncherInstanceAttackTest, ALinkInPlaceOfTheLockIsRefused) {
  TempDir dir;
  const fs::path victim = write_file(dir / "home" / "notes.txt", "the player's");
  fs::create_directories(dir / "run");
  fs::create_symlink(victim, dir / "run" / "a.lock");
  LauncherInstance first(InstanceNames{dir / "run/a.lock", dir / "run/a.requests"});
  EXPECT_FALSE(first.claim(0ms));
  EXPECT_EQ(read_file(victim), "the player's");
}
#endif

}  // namespace
}  // namespace tarvsd::test
