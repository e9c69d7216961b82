// The player's one launcher, in-process: a later start's request is taken by the holder's
// event loop, and a start that asks a launcher which is on its way out takes its place.
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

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

}  // namespace
}  // namespace tarvsd::test
