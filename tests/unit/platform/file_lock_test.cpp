#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/environment.h"

namespace tarvsd::platform {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tarvsd-file-lock-" + std::to_string(current_process_id()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(FileLockTest, OneHolderAtATimeAndFreeOnceReleased) {
  const fs::path file = dir / "a.lock";
  auto first = FileLock::try_lock(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(FileLock::holder(file), current_process_id());
  // Another open of the same file does not get it, not even in the same process.
  EXPECT_FALSE(FileLock::try_lock(file));

  FileLock moved = std::move(*first);
  first.reset();  // the moved-from lock lets go of nothing
  EXPECT_FALSE(FileLock::try_lock(file));

  moved.release();
  moved.release();
  auto next = FileLock::try_lock(file);
  EXPECT_TRUE(next) << "a released lock is free at once, its file left in place";
  EXPECT_EQ(FileLock::holder(file), current_process_id());
}

TEST_F(FileLockTest, MissingFolderOrFile) {
  EXPECT_FALSE(FileLock::try_lock(dir / "no/such/folder/a.lock"));
  EXPECT_EQ(FileLock::holder(dir / "b.lock"), 0);
}

}  // namespace
}  // namespace tarvsd::platform
