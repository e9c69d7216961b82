// Names of the player's one launcher, and the flag of a copy the launcher starts itself.
#include "core/single_instance.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstanceTest, OneKeyPerUserAndSettingsFolder) {
  test::TempDir dir;
  fs::create_directories(dir / "a/b");
  const std::string key = instance_key("1000", dir / "a/b");
  // The same folder however it is written.
  EXPECT_EQ(instance_key("1000", dir / "a/b/"), key);
  EXPECT_EQ(instance_key("1000", dir / "a/./x/../b"), key);
  // Another player or another settings folder.
  EXPECT_NE(instance_key("1001", dir / "a/b"), key);
  EXPECT_NE(instance_key("1000", dir / "a"), key);
  // A short name whatever the folder's path.
  EXPECT_EQ(key.size(), 23u);
  EXPECT_EQ(key.rfind("tarvsd-", 0), 0u);

  test::ScopedEnvVar runtime("XDG_RUNTIME_DIR", dir.path().string());
  const InstanceNames names = instance_names(dir / "a/b");
  const std::string mine = instance_key(platform::current_user_id(), dir / "a/b");
  EXPECT_EQ(names.lock_file, dir / (mine + ".lock"));
  EXPECT_EQ(names.requests_dir, dir / (mine + ".requests"));
}

TEST(SingleInstanceTest, TakeoverFlagIsReadAndNeverPassedOnTwice) {
  const LauncherArguments plain = read_launcher_arguments({"-x", "a b"});
  EXPECT_FALSE(plain.takeover);
  EXPECT_EQ(plain.passed_on, (std::vector<std::string>{"-x", "a b"}));

  const LauncherArguments restarted = read_launcher_arguments(takeover_arguments({"-x", "a b"}));
  EXPECT_TRUE(restarted.takeover);
  EXPECT_EQ(restarted.passed_on, (std::vector<std::string>{"-x", "a b"}));
  EXPECT_EQ(takeover_arguments(restarted.passed_on), (std::vector<std::string>{"-x", "a b", TAKEOVER_ARG}));
}

}  // namespace
}  // namespace tarvsd
