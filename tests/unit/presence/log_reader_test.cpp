/*
 * Follows a growing log file through a LogCursor that the caller keeps between calls. The first
 * successful read gives the end of the file and marks it as history; later reads give only what
 * was added, and a file that has shrunk is read again from its start. The tests write between
 * reads and check both the bytes and the cursor, including for paths that are not regular files.
 */
#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "character/rgl_log_identity.h"
#include "presence/game_log_reader.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;

void append(const std::filesystem::path& file, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the text is in the file when
  // this returns. Binary mode keeps "\n" as one byte on Windows, which the offsets below depend
  // on.
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

class GameLogReaderTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path log = dir / "rgl_log.txt";
  // Starts with log_offset at -1, meaning nothing has been read; 0 means an empty log has been
  // seen.
  LogCursor cursor;
};

TEST_F(GameLogReaderTest, FirstReadTakesTheLastHistoryWindowThenOnlyNewBytes) {
  std::string big(1048576, 'x');
  // The marker sits exactly where the history window should begin. A window one byte too long
  // would start with "x", one too short with "EAD".
  big.replace(big.size() - LOG_HISTORY_BYTES, 4, "HEAD");
  test::write_file(log, big);
  LogRead first = read_new_log_bytes(log, cursor);
  EXPECT_TRUE(first.history);
  ASSERT_EQ(first.bytes.size(), LOG_HISTORY_BYTES);
  EXPECT_TRUE(first.bytes.starts_with("HEAD"));
  EXPECT_EQ(cursor.log_offset, 1048576);

  EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "");  // nothing new
  append(log, "line one\npart");
  LogRead second = read_new_log_bytes(log, cursor);
  EXPECT_FALSE(second.history);
  // An unfinished line is handed over at once, and its rest comes with the next read, so joining
  // the pieces is up to the caller.
  EXPECT_EQ(second.bytes, "line one\npart");
  append(log, "ial\n");
  EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "ial\n");
}

TEST_F(GameLogReaderTest, EmptyLogGivesNothingUntilTheGameWrites) {
  test::write_file(log, "");
  LogRead first = read_new_log_bytes(log, cursor);
  EXPECT_EQ(first.bytes, "");
  // Offset 0 rather than -1 means the history read is done, so the first text the game writes
  // counts as live.
  EXPECT_EQ(cursor.log_offset, 0);
  append(log, "Welcome A to Tarvesh Drovane\n");
  LogRead next = read_new_log_bytes(log, cursor);
  EXPECT_FALSE(next.history);
  EXPECT_EQ(next.bytes, "Welcome A to Tarvesh Drovane\n");
}

TEST_F(GameLogReaderTest, AShorterLogIsANewGameReadFromItsStart) {
  test::write_file(log, std::string(5000, 'o') + "\n");
  read_new_log_bytes(log, cursor);
  // The file goes from 5001 bytes to 22, below the offset already reached, and that is the sign of
  // a new game.
  test::write_file(log, "Server: Tarvesh_Duels\n");  // the game started again and rewrote it
  LogRead fresh = read_new_log_bytes(log, cursor);
  EXPECT_FALSE(fresh.history);
  EXPECT_EQ(fresh.bytes, "Server: Tarvesh_Duels\n");
  EXPECT_EQ(cursor.log_size_seen, 22u);
}

TEST_F(GameLogReaderTest, AMissingLogChangesNothing) {
  EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "");
  EXPECT_EQ(cursor.log_offset, -1);  // the history read is still to come
  // A directory in the log's place is treated like a missing log and leaves the cursor alone.
  std::filesystem::create_directory(log);
  EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "");
  EXPECT_EQ(cursor.log_offset, -1);
}

// A log that grew by megabytes since the last pass (the game wrote while the launcher slept)
// is caught up over several passes, each at most LOG_PASS_BYTES and ending on a whole line.
TEST_F(GameLogReaderTest, ALargeGrowthIsReadOverSeveralPassesOfWholeLines) {
  test::write_file(log, "");
  // Reading the empty log first uses up the history read; without it, only the last history window
  // of the grown text would be returned.
  read_new_log_bytes(log, cursor);
  std::string grown;
  for (int i = 0; grown.size() < 3 * LOG_PASS_BYTES; ++i) grown += "Line " + std::to_string(i) + " of the game\n";
  append(log, grown);
  std::string caught_up;
  int passes = 0;
  for (LogRead read; !(read = read_new_log_bytes(log, cursor)).bytes.empty(); ++passes) {
    EXPECT_LE(read.bytes.size(), LOG_PASS_BYTES);
    EXPECT_EQ(read.bytes.back(), '\n');
    caught_up += read.bytes;
  }
  // The text is at least three full passes long, and passes that stop at a line end fall short of
  // the limit, so a fourth is needed for the rest.
  EXPECT_EQ(passes, 4);
  EXPECT_EQ(caught_up, grown);
}

#ifndef _WIN32
TEST(GameLogReaderSafetyTest, AFifoOrALinkToADeviceGivesNothing) {
  test::TempDir dir;
  const fs::path fifo = dir / "fifo" / "rgl_log.txt";
  fs::create_directories(fifo.parent_path());
  // Opening a FIFO that has no writer normally blocks, and /dev/zero never ends, so a reader that
  // took either for a log would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir / "zero" / "rgl_log.txt";
  fs::create_directories(zero.parent_path());
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& log : {fifo, zero}) {
    LogCursor cursor;
    EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "") << log;
    EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "") << log;
    EXPECT_FALSE(identity_from_rgl_log(log).name) << log;
  }
}
#endif

}  // namespace
}  // namespace tarvsd
