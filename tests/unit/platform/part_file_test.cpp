/*
 * Checks that a part file does its reading, writing, cutting and size queries through the handle
 * it opened, whatever later happens to its name. One test works on a fresh file and then reopens
 * it; the other swaps the name for a link while the file is open.
 */
#include "platform/part_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform_test_support.h"

namespace tarvsd::platform {
namespace {

namespace fs = std::filesystem;

std::string read_all(const PartFile& file) {
  std::string out(static_cast<std::size_t>(file.size()), '\0');
  // read_at returns the count it read, so a short read shortens the text instead of leaving zero
  // bytes at its end.
  out.resize(file.read_at(0, out.data(), out.size()));
  return out;
}

TEST(PartFileTest, WritesReadsAndCutsThroughItsOneHandle) {
  test::ScratchDir dir;
  const fs::path path = dir.path() / "module.zip.part_dl";
  {
    PartFile file = PartFile::open(path, false);
    file.write_at(0, "hello", 5);
    file.write_at(5, " world", 6);
    EXPECT_EQ(file.size(), 11u);
    EXPECT_EQ(read_all(file), "hello world");
    // Overwrites one byte in place: the size stays 11.
    file.write_at(6, "W", 1);
    EXPECT_EQ(read_all(file), "hello World");
    file.truncate(5);
    EXPECT_EQ(read_all(file), "hello");
    EXPECT_FALSE(file.flush());
    EXPECT_TRUE(file.named_by(path));
    EXPECT_FALSE(file.named_by(dir.path() / "other"));
  }
  // A new download's file is made afresh; a kept one is opened as it is.
  EXPECT_THROW(PartFile::open(path, false), fs::filesystem_error);
  EXPECT_EQ(read_all(PartFile::open(path, true)), "hello");
  EXPECT_THROW(PartFile::open(dir.path() / "missing", true), fs::filesystem_error);
  fs::create_directory(dir.path() / "folder");
  EXPECT_THROW(PartFile::open(dir.path() / "folder", true), fs::filesystem_error);
}

TEST(PartFileTest, ALinkAtItsNameIsNeitherOpenedNorWrittenThrough) {
  test::ScratchDir dir;
  const fs::path path = dir.path() / "module.zip.part_dl", victim = dir.path() / "precious.txt";
  std::ofstream(victim) << "the player's own";
  PartFile file = PartFile::open(path, false);
  file.write_at(0, "first", 5);
  fs::remove(path);
  std::error_code ec;
  fs::create_symlink(victim, path, ec);
  if (ec) GTEST_SKIP() << "no links to files here: " << ec.message();
  // The handle still refers to the removed file, so these bytes follow "first" there and the
  // link's target keeps its text.
  file.write_at(5, " second", 7);
  EXPECT_EQ(read_all(file), "first second");
  EXPECT_FALSE(file.named_by(path));
  EXPECT_THROW(PartFile::open(path, true), fs::filesystem_error);
  EXPECT_EQ(test::read_file(victim), "the player's own");
}

}  // namespace
}  // namespace tarvsd::platform
