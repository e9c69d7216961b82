#include <gtest/gtest.h>

#include <fstream>

#include "presence/game_log_reader.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

void append(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

class GameLogReaderTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path log = dir / "rgl_log.txt";
  LogCursor cursor;
};

TEST_F(GameLogReaderTest, FirstReadTakesTheLastHistoryWindowThenOnlyNewBytes) {
  std::string big(1048576, 'x');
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
  EXPECT_EQ(second.bytes, "line one\npart");
  append(log, "ial\n");
  EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "ial\n");
}

TEST_F(GameLogReaderTest, EmptyLogGivesNothingUntilTheGameWrites) {
  test::write_file(log, "");
  LogRead first = read_new_log_bytes(log, cursor);
  EXPECT_EQ(first.bytes, "");
  EXPECT_EQ(cursor.log_offset, 0);
  append(log, "Welcome A to Tarvesh Drovane\n");
  LogRead next = read_new_log_bytes(log, cursor);
  EXPECT_FALSE(next.history);
  EXPECT_EQ(next.bytes, "Welcome A to Tarvesh Drovane\n");
}

TEST_F(GameLogReaderTest, AShorterLogIsANewGameReadFromItsStart) {
  test::write_file(log, std::string(5000, 'o') + "\n");
  read_new_log_bytes(log, cursor);
  test::write_file(log, "Server: Tarvesh_Duels\n");  // the game started again and rewrote it
  LogRead fresh = read_new_log_bytes(log, cursor);
  EXPECT_FALSE(fresh.history);
  EXPECT_EQ(fresh.bytes, "Server: Tarvesh_Duels\n");
  EXPECT_EQ(cursor.log_size_seen, 22u);
}

TEST_F(GameLogReaderTest, AMissingLogChangesNothing) {
  EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "");
  EXPECT_EQ(cursor.log_offset, -1);  // the history read is still to come
  std::filesystem::create_directory(log);
  EXPECT_EQ(read_new_log_bytes(log, cursor).bytes, "");
  EXPECT_EQ(cursor.log_offset, -1);
}

}  // namespace
}  // namespace tarvsd
