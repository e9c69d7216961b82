// Names of the player's one launcher, and the note a launcher leaves for the copy that replaces it.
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
  EXPECT_EQ(names.handover_file, dir / (mine + ".handover"));
}

TEST(SingleInstanceTest, HandoverNoteNamesTheLauncherThatIsEnding) {
  test::TempDir dir;
  const InstanceNames names{dir / "a.lock", dir / "a.requests", dir / "a.handover"};
  const long me = platform::current_process_id();
  EXPECT_FALSE(handover_announced(names, me));
  announce_handover(names);
  EXPECT_TRUE(handover_announced(names, me));
  // A note of another launcher, or no holder at all, is no handover.
  EXPECT_FALSE(handover_announced(names, me + 1));
  EXPECT_FALSE(handover_announced(names, 0));
  withdraw_handover(names);
  EXPECT_FALSE(handover_announced(names, me));
  EXPECT_FALSE(fs::exists(names.handover_file));
}

// The old build after a self-update and the new one each move the note once; whichever moves
// it first decides whether the new build stays.
TEST(SingleInstanceTest, UpdateNoteIsSettledByWhoeverMovesItFirst) {
  test::TempDir dir;
  const InstanceNames names{dir / "a.lock", dir / "a.requests", dir / "a.handover", dir / "a.update-pending",
                            dir / "a.update-up"};
  const long me = platform::current_process_id();
  test::write_file(names.update_up_file, "left by an earlier update");
  announce_update_start(names);
  EXPECT_FALSE(fs::exists(names.update_up_file));
  EXPECT_TRUE(update_start_awaited(names, me));
  EXPECT_FALSE(update_start_awaited(names, me + 1));

  // The new build first: it stays; the old build takes the word and ends.
  EXPECT_TRUE(confirm_update_start(names));
  EXPECT_FALSE(withdraw_update_start(names));
  EXPECT_TRUE(take_update_confirmation(names));
  EXPECT_FALSE(take_update_confirmation(names));

  // The old build first: the new build comes too late and must end.
  announce_update_start(names);
  EXPECT_TRUE(withdraw_update_start(names));
  EXPECT_FALSE(confirm_update_start(names));
  EXPECT_FALSE(update_start_awaited(names, me));
  EXPECT_FALSE(take_update_confirmation(names));
}

}  // namespace
}  // namespace tarvsd
