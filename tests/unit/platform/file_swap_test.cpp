#include "platform/file_swap.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/os_info.h"
#include "platform/process.h"
#include "platform_test_support.h"

namespace tarvsd::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The self-update's swap: the running program's file goes aside and a new one takes its
// name while the old one still runs, and the new one starts from there.
TEST(FileSwapTest, ARunningProgramIsRenamedAsideAndReplaced) {
  test::ScratchDir dir;
  const fs::path exe = dir.path() / "L.exe", old_exe = dir.path() / "L.old.exe", new_exe = dir.path() / "L.new.exe";
  fs::copy_file(test::helper_exe(), exe);
  fs::copy_file(test::helper_exe(), new_exe);
  std::ofstream(old_exe) << "leftover of an earlier update";

  auto running = Process::start({.program = exe, .args = {"sleep", "30000"}});
  EXPECT_FALSE(rename_replacing(exe, old_exe)) << "the running program's file";
  EXPECT_FALSE(rename_replacing(new_exe, exe));
  EXPECT_FALSE(fs::exists(new_exe));
  EXPECT_EQ(fs::file_size(old_exe), fs::file_size(test::helper_exe()));

  auto started = Process::start({.program = exe, .args = {"exit", "7"}});
  EXPECT_EQ(started->wait_for(30s), 7);
  running->terminate();
  EXPECT_TRUE(running->wait_for(30s).has_value());
}

TEST(FileSwapTest, NoSourceOrAFolderInTheWayFails) {
  test::ScratchDir dir;
  const fs::path file = dir.path() / "L.exe", folder = dir.path() / "L.old.exe";
  std::ofstream(file) << "launcher";
  fs::create_directories(folder / "inside");
  EXPECT_TRUE(rename_replacing(dir.path() / "missing.exe", file));
  EXPECT_TRUE(rename_replacing(file, folder));
  EXPECT_EQ(test::read_file(file), "launcher");
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
}

TEST(OsInfoTest, NamesTheSystem) {
  const std::string d = os_description();
#ifdef _WIN32
  EXPECT_EQ(d.rfind("Windows-", 0), 0u) << d;
#else
  EXPECT_EQ(d.rfind("Linux-", 0), 0u) << d;
#endif
}

}  // namespace
}  // namespace tarvsd::platform
