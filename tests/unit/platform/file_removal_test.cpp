#include "platform/file_removal.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform_test_support.h"
#include "support/folder_link.h"

namespace tarvsd::platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A game folder whose reshade-shaders is linked to a folder shared with other games.
struct LinkedGame {
  test::ScratchDir dir;
  fs::path shared = dir.path() / "shared shaders";
  fs::path game = dir.path() / "game";
  fs::path link = game / "reshade-shaders";
  bool linked = false;

  LinkedGame() {
    write(shared / "Shaders" / "Bloom.fx", "bloom");
    write(game / "d3d9.dll", "dll");
    write(game / "pack" / "deep" / "file.txt", "x");
    linked = tarvsd::test::make_folder_link(link, shared);
  }
};

TEST(FileRemovalTest, AFolderGoesWithItsContentButALinkInsideIsNotFollowed) {
  LinkedGame g;
  if (!g.linked) GTEST_SKIP() << "this system made no folder link";
  std::error_code ec;
  const std::uintmax_t removed = remove_tree(g.game, ec);
  EXPECT_EQ(test::read_file(g.shared / "Shaders" / "Bloom.fx"), "bloom");
  if (!tarvsd::test::folder_links_removable()) return;
  // d3d9.dll, pack, pack/deep, file.txt, the link, the game folder.
  EXPECT_EQ(removed, 6u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(g.game));
}

TEST(FileRemovalTest, ALinkGivenItselfIsRemovedAsTheLink) {
  LinkedGame g;
  if (!g.linked) GTEST_SKIP() << "this system made no folder link";
  std::error_code ec;
  const std::uintmax_t removed = remove_tree(g.link, ec);
  EXPECT_EQ(test::read_file(g.shared / "Shaders" / "Bloom.fx"), "bloom");
  EXPECT_TRUE(fs::exists(g.game / "d3d9.dll"));
  if (!tarvsd::test::folder_links_removable()) return;
  EXPECT_EQ(removed, 1u);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(fs::symlink_status(g.link)));
}

TEST(FileRemovalTest, AFileOrNothing) {
  test::ScratchDir dir;
  write(dir.path() / "one.txt", "1");
  std::error_code ec;
  EXPECT_EQ(remove_tree(dir.path() / "one.txt", ec), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "one.txt"));
  EXPECT_EQ(remove_tree(dir.path() / "missing", ec), 0u);
  EXPECT_FALSE(ec);
  EXPECT_EQ(remove_tree(dir.path() / "missing" / "deeper"), 0u);
}

#ifdef _WIN32
// A file that a reader (a virus scanner looking at a freshly unpacked shader) has open for
// a moment without delete sharing only delays the removal of its folder.
TEST(FileRemovalTest, AFileHeldForAMomentOnlyDelaysTheRemoval) {
  test::ScratchDir dir;
  const fs::path pack = dir.path() / "reshade-shaders";
  write(pack / "Shaders" / "Bloom.fx", "bloom");
  {
    test::BrieflyHeldFile reader(pack / "Shaders" / "Bloom.fx", std::chrono::milliseconds(300));
    ASSERT_TRUE(reader.held());
    std::error_code ec;
    EXPECT_EQ(remove_tree(pack, ec), 3u) << ec.message();
  }
  EXPECT_FALSE(fs::exists(pack));
}
#endif

}  // namespace
}  // namespace tarvsd::platform
