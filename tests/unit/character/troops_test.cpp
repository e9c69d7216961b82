/*
 * Checks the patchers that write character records into the game's troops.txt files: Native's two
 * profile troops, the module's two profile troops, and the module's quick battle troops, which are
 * filled from a roster. The patch tests build a whole file from the helpers below, put it in a
 * temporary game folder, run a patcher and compare the result with the same file built from the
 * expected lines. Text outside the rewritten lines is therefore checked as well. Where a patch is
 * refused, the file must keep its bytes, and the reason is looked for in captured stdout or in the
 * launcher log.
 */
#include <gtest/gtest.h>

#include "character/troops_files.h"
#include "support/locked_file.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Zero and negative items are told apart: weapon3 = 0 stays item 0 in the module's file, while
// weapon4 = -7 is written as -1, the filler of unused slots.
const CharacterRecord CH = {{"str", 20},    {"agi", 17},     {"int", 4},     {"cha", 4},      {"level", 0},
                            {"weapon", 11}, {"weapon2", 12}, {"weapon3", 0}, {"weapon4", -7}, {"head", 21},
                            {"body", 22},   {"foot", 23},    {"gloves", 24}, {"horse", 25}};

// An inventory line as the game files hold it: the given first slots, then -1s.
std::string inv(const std::vector<long long>& first, const std::string& eol) {
  // This blank and the one before each pair make the two leading blanks. With {11} and "\n" the
  // line is "  11 0 -1 0 ... -1 0 \n": 64 pairs, then one blank before the line end.
  std::string s = " ";
  for (std::size_t i = 0; i < 64; ++i) s += " " + std::to_string(i < first.size() ? first[i] : -1) + " 0";
  return s + " " + eol;
}

std::string troop(const std::string& id, const std::string& name, const std::string& inventory,
                  const std::string& stats, const std::string& eol) {
  // The inventory must bring its own line end, while the stats must come without one because it is
  // added here.
  return id + " " + name + " " + name + " 0 0 0 1 0 0" + eol + inventory + stats + eol + " 60 60 60 0 0" + eol +
         "  0x00000000000ff 0" + eol;
}

// Three slots instead of 64, so the rewritten line is longer than the old one and all text after
// it has to move.
const std::string OLD_INV_CRLF = "  101 0 102 0 -1 0\r\n";
const std::string OLD_STATS = "  9 9 9 9 1";

class TroopsTest : public ::testing::Test {
 protected:
  // Must stay declared before env and the two paths, which are initialised from it in declaration
  // order.
  test::TempDir game;
  test::ScopedAppEnvironment env{game.path()};
  fs::path native = game / "Modules/Native/troops.txt";
  fs::path module = game / "Modules/Tarvesh Drovane/troops.txt";

  std::string log() { return read_file(game / "tarvsd_launcher_log.txt"); }

  // Native's file: a player troop with a Latin-1 name, then the two profile troops.
  static std::string native_file(const std::string& male_inv, const std::string& male_stats,
                                 const std::string& female_inv, const std::string& female_stats) {
    const std::string eol = "\r\n";
    // The lone byte F6 is not valid UTF-8, so the player's line only comes back unchanged if the
    // file is handled as bytes.
    return "troopsfile version 2\r\n3\r\n" + troop("trp_player", "J\xF6rg", OLD_INV_CRLF, OLD_STATS, eol) +
           troop("trp_multiplayer_profile_troop_male", "multiplayer_profile_troop_male", male_inv, male_stats, eol) +
           troop("trp_multiplayer_profile_troop_female", "multiplayer_profile_troop_female", female_inv, female_stats,
                 eol);
  }
};

TEST_F(TroopsTest, InventoryLineForm) {
  std::string expected = "  11 0 12 0";
  // Two slots are given, so 62 fillers bring the line to 64.
  for (int i = 2; i < 64; ++i) expected += " -1 0";
  EXPECT_EQ(inventory_line({11, 12}, "\n"), expected + " \n");
  EXPECT_EQ(stats_line(20, 17, 4, 4, 3), "  20 17 4 4 3");
}

TEST_F(TroopsTest, NativeProfileTroopsRewrittenByteForByte) {
  // The two troops start with different stats but must end with the same ones, which shows that
  // both were rewritten.
  write_file(native, native_file(OLD_INV_CRLF, OLD_STATS, OLD_INV_CRLF, "  1 2 3 4 5"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(patch_native_troops(game.path(), CH));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[tarvsd] patched troops.txt: head=21 body=22 foot=23 gloves=24 weapon=11 STR=20\n");
  // Slots 0 to 3 hold weapons, 4 to 7 head, body, foot and gloves. Native gets only the first
  // weapon: weapon2 = 12 and horse = 25 are in the record but not in this line.
  const std::string lines = inv({11, -1, -1, -1, 21, 22, 23, 24}, "\r\n");
  const std::string after = native_file(lines, "  20 17 4 4 0", lines, "  20 17 4 4 0");
  EXPECT_EQ(read_file(native), after);
  // The temporary file beside the target must be gone after a successful write.
  EXPECT_FALSE(fs::exists(native.string() + ".tmp"));

  EXPECT_TRUE(patch_native_troops(game.path(), CH));  // the same record again: the same bytes
  EXPECT_EQ(read_file(native), after);
}

TEST_F(TroopsTest, NativeFileWithoutAWholeRecordIsLeftAlone) {
  struct Case {
    std::string content;
    std::string trace;
  };
  // The male record is whole here, yet it must not be rewritten either: Native's two troops change
  // together or not at all.
  const std::string male_only =
      "troopsfile version 2\r\n" + troop("trp_multiplayer_profile_troop_male", "m", OLD_INV_CRLF, OLD_STATS, "\r\n");
  // With bare LF ends the male record does not match. The female troop is missing too, but no
  // marker message is expected, because the run already ends at the male record.
  const std::string lf =
      "troopsfile version 2\n" + troop("trp_multiplayer_profile_troop_male", "m", "  1 0\n", OLD_STATS, "\n");
  const std::string cut = native_file(OLD_INV_CRLF, OLD_STATS, OLD_INV_CRLF, OLD_STATS);
  // The id takes 36 characters and a blank, so 60 characters end inside the first name: the marker
  // is found, but no inventory or stats follow.
  const std::string truncated = cut.substr(0, cut.rfind("trp_multiplayer_profile_troop_female") + 60);
  const Case cases[] = {
      {male_only, "[tarvsd] marker not found: trp_multiplayer_profile_troop_female\n"},
      {lf, ""},  // a record cut short is skipped silently
      {truncated, ""},
  };
  for (const auto& c : cases) {
    write_file(native, c.content);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(patch_native_troops(game.path(), CH));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);
    EXPECT_EQ(read_file(native), c.content);
  }
}

TEST_F(TroopsTest, NativeMissingUnreadableOrUnwritable) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(patch_native_troops(game.path(), CH));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[tarvsd] troops.txt not found at " + native.string() + "\n");

  fs::create_directories(native);  // a folder where the file should be: the read error reaches the caller
  EXPECT_THROW(patch_native_troops(game.path(), CH), fs::filesystem_error);
  // Only the empty folder goes; its parent stays for the file written next.
  fs::remove(native);

  // No new file can be made beside it: the write fails and the file stays whole.
  const std::string before = native_file(OLD_INV_CRLF, OLD_STATS, OLD_INV_CRLF, OLD_STATS);
  write_file(native, before);
  {
    // The lock lasts for this block only, so the file can be read back afterwards.
    test::LockedFile folder(native.parent_path());
    if (!folder.locked()) GTEST_SKIP() << "the file system cannot lock folders here";
    // Unlike the read error above, a failed write does not throw: it gives false and a line in the
    // log.
    EXPECT_FALSE(patch_native_troops(game.path(), CH));
  }
  EXPECT_EQ(read_file(native), before);
  EXPECT_NE(log().find("] native troops patch skipped (" + native.string() + "): "), std::string::npos);
}

TEST_F(TroopsTest, ModuleProfileTroopsKeepTheFilesLineEnd) {
  // A mock-like record: no weapon2-4 or horse, no level.
  const CharacterRecord mock = {{"str", 5},   {"agi", 6},  {"int", 4},    {"cha", 4},    {"head", 0},
                                {"body", -3}, {"foot", 8}, {"gloves", 9}, {"weapon", 10}};
  for (const std::string eol : {"\n", "\r\n"}) {
    auto file = [&](const std::string& inventory, const std::string& stats) {
      return "troopsfile version 2" + eol + "3" + eol +
             // Names that merely contain the marker are not the record.
             troop("xtrp_multiplayer_profile_troop_male", "decoy", "  1 0" + eol, OLD_STATS, eol) +
             troop("trp_multiplayer_profile_troop_male_old", "decoy", "  1 0" + eol, OLD_STATS, eol) +
             troop("trp_multiplayer_profile_troop_male", "\xE9t\xE9", inventory, stats, eol) +
             troop("trp_multiplayer_profile_troop_female", "f", inventory, stats, eol);
    };
    write_file(module, file("  7 0 7 0" + eol, OLD_STATS));
    EXPECT_TRUE(patch_module_troops(game.path(), mock));
    // Slot 8 is the horse. Missing weapons and horse become -1, body -3 becomes -1, head 0 stays
    // 0, and the missing level is written as 0. The decoys keep their "  1 0" line.
    const std::string expected = file(inv({10, -1, -1, -1, 0, -1, 8, 9, -1}, eol), "  5 6 4 4 0");
    EXPECT_EQ(read_file(module), expected) << (eol == "\n" ? "LF" : "CRLF");
    EXPECT_TRUE(patch_module_troops(game.path(), mock));
    EXPECT_EQ(read_file(module), expected);
  }
  EXPECT_NE(log().find("] patched module troops.txt: weapons=10/-1/-1/-1 head=0 body=-1 foot=8 gloves=9 horse=-1\n"),
            std::string::npos);

  // The file still has the CRLF ends of the loop's last round, hence "\r\n" in the expected text.
  EXPECT_TRUE(patch_module_troops(game.path(), CH));
  EXPECT_NE(read_file(module).find(inv({11, 12, 0, -1, 21, 22, 23, 24, 25}, "\r\n") + "  20 17 4 4 0\r\n"),
            std::string::npos);
}

TEST_F(TroopsTest, ModuleFileProblemsAreLoggedAndLeaveItAlone) {
  EXPECT_FALSE(patch_module_troops(game.path(), CH));
  EXPECT_NE(log().find("] module troops patch skipped: " + module.string() + " missing\n"), std::string::npos);

  const std::string male_only = "v\n" + troop("trp_multiplayer_profile_troop_male", "m", "  1 0\n", OLD_STATS, "\n");
  write_file(module, male_only);
  EXPECT_FALSE(patch_module_troops(game.path(), CH));
  EXPECT_EQ(read_file(module), male_only);
  EXPECT_NE(log().find("] module troops patch: marker 'trp_multiplayer_profile_troop_female ' not found\n"),
            std::string::npos);

  // The stats line breaks off after two of its five numbers and has no line end. The female troop
  // is absent as well, but the male record is reported first.
  const std::string cut = "v\ntrp_multiplayer_profile_troop_male m m 0\n  1 0\n  9 9";
  write_file(module, cut);
  EXPECT_FALSE(patch_module_troops(game.path(), CH));
  EXPECT_EQ(read_file(module), cut);
  EXPECT_NE(log().find("] module troops patch: unexpected layout after 'trp_multiplayer_profile_troop_male '\n"),
            std::string::npos);
}

class CharacterTroopsTest : public TroopsTest {
 protected:
  // Troops 10 and 11 come first, so a search for troop 1 without its trailing blank would hit them.
  std::string file(const std::vector<std::string>& records) {
    // The count stays 11 even when a test passes fewer records.
    std::string text = "troopsfile version 2\n11\n";
    for (const auto& r : records) text += r;
    return text;
  }
  std::vector<std::string> originals() {
    std::vector<std::string> out;
    // Because of this order, records[2] is troop 1 and records[3] is troop 2; the tests below
    // index by that.
    for (int i : {10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
      const std::string n = "quick_battle_troop_" + std::to_string(i);
      out.push_back(troop("trp_" + n, n, "  " + std::to_string(i) + " 0\n", "  1 1 1 1 1", "\n"));
    }
    return out;
  }
  static Roster roster_of(std::size_t n) {
    Roster r;
    for (std::size_t i = 0; i < n; ++i) {
      CharacterRecord ch = CH;
      // Strength tells the entries apart: entry 0 has 30, entry 1 has 31, and so on.
      ch["str"] = static_cast<long long>(30 + i);
      r.emplace_back(i == 0 ? "[TAG] Sir Bob!" : "Char" + std::to_string(i + 1), ch);
    }
    return r;
  }
  static std::string written(int i, const std::string& token, long long level) {
    // Troop i takes roster entry i - 1, so its strength is 30 + (i - 1) = 29 + i. The id stays,
    // and the token replaces both names.
    return troop("trp_quick_battle_troop_" + std::to_string(i), token, inv({11, 12, 0, -1, 21, 22, 23, 24, 25}, "\n"),
                 "  " + std::to_string(29 + i) + " 17 4 4 " + std::to_string(level), "\n");
  }
};

TEST_F(CharacterTroopsTest, RosterOfThreeRewritesTroopsOneToThree) {
  auto records = originals();
  write_file(module, file(records));
  EXPECT_TRUE(patch_module_character_troops(game.path(), roster_of(3)));
  // Names are separated by blanks in the file, so "[TAG] Sir Bob!" must become one token: each
  // bracket, blank and "!" turns into its own underscore. The level is the roster's size, 3, not
  // the record's 0.
  records[2] = written(1, "_TAG__Sir_Bob_", 3);
  records[3] = written(2, "Char2", 3);
  records[4] = written(3, "Char3", 3);
  EXPECT_EQ(read_file(module), file(records));
  // The log shows the names as the roster has them, not the tokens.
  EXPECT_NE(log().find("] patched module character troops: [TAG] Sir Bob!, Char2, Char3\n"), std::string::npos);
}

TEST_F(CharacterTroopsTest, RosterOfFourteenFillsAllElevenWithLevelFourteen) {
  auto records = originals();
  write_file(module, file(records));
  EXPECT_TRUE(patch_module_character_troops(game.path(), roster_of(14)));
  const int order[] = {10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Entries 12 to 14 find no troop and are left out, but they still count towards the level of 14.
  for (std::size_t k = 0; k < records.size(); ++k)
    records[k] = written(order[k], order[k] == 1 ? "_TAG__Sir_Bob_" : "Char" + std::to_string(order[k]), 14);
  EXPECT_EQ(read_file(module), file(records));
}

TEST_F(CharacterTroopsTest, MissingTroopTwoKeepsTroopOne) {
  auto records = originals();
  records.erase(records.begin() + 3);  // troop 2
  write_file(module, file(records));
  EXPECT_TRUE(patch_module_character_troops(game.path(), roster_of(3)));
  // Writing stops at the first missing troop: troop 3 is in the file and in the roster, yet keeps
  // its old lines, and the call still succeeds.
  records[2] = written(1, "_TAG__Sir_Bob_", 3);
  EXPECT_EQ(read_file(module), file(records));
  EXPECT_NE(log().find("] module character troops: marker 'trp_quick_battle_troop_2 ' not found\n"), std::string::npos);
}

TEST_F(CharacterTroopsTest, NothingToWrite) {
  EXPECT_FALSE(patch_module_character_troops(game.path(), roster_of(2)));  // no file
  // The troop's first line ends after the two names, without the numbers that normally follow, so
  // the record is refused.
  const std::string short_header = file({"trp_quick_battle_troop_1 a b\n  1 0\n  1 1 1 1 1\n"});
  write_file(module, short_header);
  EXPECT_FALSE(patch_module_character_troops(game.path(), roster_of(2)));
  EXPECT_FALSE(patch_module_character_troops(game.path(), {}));
  EXPECT_EQ(read_file(module), short_header);
}

}  // namespace
}  // namespace tarvsd
