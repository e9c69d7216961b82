/*
 * Checks that same_file matches different spellings of one existing folder and rejects another
 * folder or a missing one.
 */
#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include "platform_test_support.h"

namespace tarvsd::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileIdentityTest, OneFolderUnderItsOtherNames) {
  test::ScratchDir dir;
  const fs::path folder = dir.path() / "CommonResources", other = dir.path() / "Sounds";
  fs::create_directories(folder);
  fs::create_directories(other);
  EXPECT_TRUE(same_file(folder, folder / "."));
  EXPECT_FALSE(same_file(folder, other));
  EXPECT_FALSE(same_file(folder, dir.path() / "missing"));
  // Equal text is not enough: a path that names nothing does not even match itself.
  EXPECT_FALSE(same_file(dir.path() / "missing", dir.path() / "missing"));
#ifdef _WIN32
  wchar_t short_name[MAX_PATH];
  const DWORD n = GetShortPathNameW(folder.c_str(), short_name, MAX_PATH);
  ASSERT_GT(n, 0u);
  // CommonResources has 15 characters, over the 8 allowed, so an unchanged name means no short one
  // exists to compare.
  ASSERT_NE(fs::path(short_name).filename(), folder.filename()) << "a long name has an 8.3 name beside it";
  EXPECT_TRUE(same_file(folder, fs::path(short_name)));
  EXPECT_TRUE(same_file(folder, dir.path() / "COMMONRESOURCES"));
  // Win32 drops a name's trailing dot, so this reaches the same folder.
  EXPECT_TRUE(same_file(folder, dir.path() / "CommonResources."));
#endif
}

}  // namespace
}  // namespace tarvsd::platform
