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

// Someone who can write the folder being removed (a shared temporary folder) swaps a
// subfolder for a link to the player's files once its emptying has begun: the removal goes
// on in the folder it opened, and only the link goes.
TEST(FileRemovalTest, ASubfolderSwappedForALinkDuringTheRemovalLeavesTheTargetAlone) {
  // Wine opens an entry relative to a folder's handle by the folder's path again, so there the
  // swap is followed; Windows opens it in the folder the handle holds.
  if (!tarvsd::test::folder_links_removable()) GTEST_SKIP() << "Wine resolves a folder handle's entries by path";
  test::ScratchDir dir;
  const fs::path tree = dir.path() / "planted";
  const fs::path sub = tree / "sub";
  const fs::path home = dir.path() / "home";
  for (const char* name : {"a.txt", "b.txt"}) {
    write(sub / name, "planted");
    write(home / name, "the player's");
  }
  bool swapped = false;
  bool linked = false;
  set_removal_probe([&](const fs::path& entry) {
    if (swapped || entry.parent_path() != sub) return;
    swapped = true;
    fs::rename(sub, tree / "moved");
    linked = tarvsd::test::make_folder_link(sub, home);
  });
  std::error_code ec;
  remove_tree(tree, ec);
  set_removal_probe(nullptr);
  ASSERT_TRUE(swapped);
  if (!linked) GTEST_SKIP() << "this system made no folder link";
  EXPECT_EQ(test::read_file(home / "a.txt"), "the player's");
  EXPECT_EQ(test::read_file(home / "b.txt"), "the player's");
  EXPECT_FALSE(fs::exists(tree / "moved" / "a.txt"));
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
