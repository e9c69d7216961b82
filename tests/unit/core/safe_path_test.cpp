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

// Names a Windows player's disk cannot hold as files are refused on every system.
TEST(SafeJoinTest, RefusesDeviceNamesAndNamesEndingInADotOrBlank) {
  const std::filesystem::path root = "/game";
  for (const char* bad : {"CON", "con.txt", "Data/nul", "aux.tar.gz", "PRN", "COM1", "com9.ini", "LPT1", "lpt5.dds",
                          "NUL .txt", "Modules.", "Modules./x", "Data/file ", "reshade-shaders /x"})
    EXPECT_FALSE(safe_join(root, bad).has_value()) << bad;
  // Names that merely begin like a device, or carry dots and blanks inside, are ordinary.
  for (const char* good : {"console.txt", "COM10", "com0", "LPT", "nul_texture.dds", "auxiliary/x", "a.b c/d.e",
                           ".hidden", "Data/con_font.xml", "CONIN"})
    EXPECT_TRUE(safe_join(root, good).has_value()) << good;
}

}  // namespace
}  // namespace tarvsd
