#include <gtest/gtest.h>

#include "core/safe_path.h"

namespace tarvsd {
namespace {

TEST(SafeJoinTest, AcceptsPlainRelativePaths) {
  const std::filesystem::path root = "/game/Modules/Tarvesh Drovane";
  EXPECT_EQ(*safe_join(root, "Data/items.txt"), root / "Data" / "items.txt");
  EXPECT_EQ(*safe_join(root, "Data\\sub\\x.dds"), root / "Data" / "sub" / "x.dds");
  EXPECT_EQ(*safe_join(root, "./module.ini"), root / "module.ini");
  EXPECT_EQ(*safe_join(root, "Textures/"), root / "Textures");
}

TEST(SafeJoinTest, RefusesEverythingThatCouldLeaveTheRoot) {
  const std::filesystem::path root = "/game/Modules/Tarvesh Drovane";
  for (const char* bad : {"", "/etc/passwd", "\\Windows\\x", "C:\\x", "c:x", "../../x", "a/../../x", "a/..", "a//b",
                          "..", "a\\..\\..\\b", "name:stream", ".", "./"})
    EXPECT_FALSE(safe_join(root, bad).has_value()) << bad;
}

}  // namespace
}  // namespace tarvsd
