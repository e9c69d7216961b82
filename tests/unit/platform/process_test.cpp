#include <gtest/gtest.h>

#include <thread>

#include "platform/process.h"
#include "platform/registry.h"

namespace tarvsd::platform {
namespace {

TEST(MemoryRegistryTest, ReadsWritesAndListsInOrder) {
  MemoryRegistry reg;
  EXPECT_FALSE(reg.read_string(Hive::CurrentUser, "Software\\X", "v").has_value());
  reg.set_string(Hive::CurrentUser, "Software\\MountAndBladeWarbandKeys", "last_module_warband", "Tarvesh Drovane");
  reg.set_string(Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games\\b", "path", "1");
  reg.set_string(Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games\\a", "path", "2");
  EXPECT_EQ(reg.read_string(Hive::CurrentUser, "software\\mountandbladewarbandkeys", "LAST_MODULE_WARBAND"),
            "Tarvesh Drovane");
  EXPECT_EQ(reg.subkeys(Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games"), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(reg.subkeys(Hive::CurrentUser, "SOFTWARE\\GOG.com\\Games").empty());
  reg.set_read_only(true);
  EXPECT_THROW(reg.set_string(Hive::CurrentUser, "K", "v", "d"), std::runtime_error);
}

#ifndef _WIN32
TEST(ProcessTest, StartWaitPollExitCodeAndTerminate) {
  auto p = Process::start({.program = "/bin/sh", .args = {"-c", "exit 3"}});
  EXPECT_EQ(p->wait(), 3);
  EXPECT_EQ(p->poll(), 3);

  auto slow = Process::start({.program = "/bin/sleep", .args = {"30"}});
  EXPECT_FALSE(slow->poll().has_value());
  EXPECT_FALSE(slow->wait_for(std::chrono::milliseconds(50)).has_value());
  slow->terminate();
  EXPECT_TRUE(slow->wait_for(std::chrono::seconds(5)).has_value());
}

TEST(ProcessTest, WorkingFolderAndEnvironmentReachTheChild) {
  auto p = Process::start({.program = "/bin/sh",
                           .args = {"-c", "[ \"$(pwd)\" = /tmp ] && [ \"$TARVSD_X\" = hello ] && exit 7"},
                           .working_dir = "/tmp",
                           .extra_env = {{"TARVSD_X", "hello"}}});
  EXPECT_EQ(p->wait(), 7);
}

TEST(ProcessTest, TwoThreadsWaitingOnOneProcessBothSeeTheExit) {
  auto p = Process::start({.program = "/bin/sh", .args = {"-c", "sleep 0.2; exit 5"}});
  int a = 0, b = 0;
  std::thread t1([&] { a = p->wait(); });
  std::thread t2([&] { b = *p->wait_for(std::chrono::seconds(5)); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 5);
}

TEST(ProcessTest, MissingProgramFailsClearly) {
  EXPECT_THROW(Process::start({.program = "/nonexistent/mb_warband.exe"}), std::runtime_error);
  auto r = run_capture("/nonexistent/tasklist", {}, std::chrono::seconds(2));
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
}

TEST(ProcessTest, CaptureCollectsOutputAndEndsAHangingProgram) {
  auto r = run_capture("/bin/sh", {"-c", "echo steam.exe 1234; echo err >&2"}, std::chrono::seconds(5));
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "steam.exe 1234\nerr\n");
  auto hung = run_capture("/bin/sleep", {"30"}, std::chrono::milliseconds(200));
  EXPECT_TRUE(hung.timed_out);
}
#endif

}  // namespace
}  // namespace tarvsd::platform
