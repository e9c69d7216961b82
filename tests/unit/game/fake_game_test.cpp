#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {
namespace fs = std::filesystem;
using test::read_file;

// The stand-in game does what its control file says; the play tests rely on it.
TEST(FakeGameTest, FollowsItsControlFile) {
  test::TempDir tmp;
  test::write_file(tmp / "profiles_new.dat", "NEW");
  const fs::path exe = test::make_game_folder(tmp.path(),
                                              "run_ms=30000\nexit_code=7\nrgl_log=first line\nrgl_log=second\n"
                                              "stop_file=stop\nrecord=started.txt\n"
                                              "profiles_dat=" +
                                                  (tmp / "appdata" / "profiles.dat").string() +
                                                  "\nprofiles_dat_from=" + (tmp / "profiles_new.dat").string() + "\n");
  const fs::path dir = exe.parent_path();
  auto p = platform::Process::start({.program = exe, .args = {"-x"}, .working_dir = tmp.path()});
  EXPECT_FALSE(p->wait_for(std::chrono::milliseconds(300)).has_value());
  test::write_file(dir / "stop", "");
  // The run time is 30 seconds, so an end within 10 can only come from the stop file. The exit
  // code is still the configured 7.
  EXPECT_EQ(p->wait_for(std::chrono::seconds(10)), 7);
  EXPECT_EQ(read_file(dir / "rgl_log.txt"), "first line\r\nsecond\r\n");
  EXPECT_EQ(read_file(dir / "started.txt"), "exe=" + exe.string() + "\ncwd=" + tmp.path().string() + "\narg=-x\n");
  EXPECT_EQ(read_file(tmp / "appdata" / "profiles.dat"), "NEW");
}

}  // namespace
}  // namespace tarvsd
