// Reading files of folders the launcher does not own: only regular files, never blocking on a
// FIFO, never past the caller's limit.
#include <gtest/gtest.h>

#include "core/file_io.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

TEST(BoundedReadTest, WholeFilesWithinTheLimitOnly) {
  test::TempDir dir;
  const fs::path small = test::write_file(dir / "small.vdf", "\"libraryfolders\" {}");
  const fs::path big = test::write_file(dir / "big.vdf", std::string(1001, 'x'));
  EXPECT_EQ(read_bounded_whole(small, 1000), "\"libraryfolders\" {}");
  EXPECT_EQ(read_bounded_whole(test::write_file(dir / "fits", std::string(1000, 'x')), 1000)->size(), 1000u);
  EXPECT_EQ(read_bounded_whole(big, 1000), std::nullopt);
  EXPECT_EQ(read_bounded_whole(dir / "missing", 1000), std::nullopt);
  EXPECT_EQ(read_bounded_whole(dir.path(), 1000), std::nullopt);

  const auto part = read_bounded(big, 995, 100);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->bytes, "xxxxxx");
  EXPECT_EQ(part->file_size, 1001u);
  EXPECT_EQ(read_bounded(big, 2000, 100)->bytes, "");
}

#ifndef _WIN32
// What may stand under a known name in someone else's folder. Reading either with a plain
// stream blocks for ever (the FIFO) or until memory runs out (the device).
TEST(BoundedReadTest, AFifoOrALinkToADeviceIsRefusedAtOnce) {
  test::TempDir dir;
  const fs::path fifo = dir / "libraryfolders.vdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir / "appmanifest_48700.acf";
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& file : {fifo, zero}) {
    std::error_code why;
    EXPECT_EQ(read_bounded(file, 0, 1 << 20, &why), std::nullopt) << file;
    EXPECT_EQ(why, std::errc::invalid_argument) << file;
    EXPECT_EQ(read_bounded_whole(file, 1 << 20), std::nullopt) << file;
  }
}
#endif

}  // namespace
}  // namespace tarvsd
