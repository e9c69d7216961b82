/*
 * Checks the pure text steps between a backend answer or game log and the character data:
 * splitting a player line, reading its fields into a record, making a troop name token, repairing
 * bad UTF-8 and finding the player's identity in the log. Splitting and parsing are separate
 * steps, so a line may split well and still be refused as a record. The cases are mostly tables of
 * input and expected result; only the log tail test needs files.
 */
#include <gtest/gtest.h>

#include "character/character_record.h"
#include "character/rgl_log_identity.h"
#include "core/utf8_lossy.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

// Dereferences the result unchecked, so use it only for lines that do split; blank ones give
// nullopt.
std::vector<std::string> fields(const std::string& line) { return *split_player_line(line); }

// 37 fields after the leading empty one, with `at` set to `value`.
std::vector<std::string> record_with(std::size_t at, const std::string& value) {
  std::vector<std::string> f(37, "1");
  f[0] = "2";
  // Set last, so that `at` 0 replaces the action code as well.
  f[at] = value;
  return f;
}

TEST(PlayerLineTest, SplitsTrimsAndUnquotes) {
  // An empty line, a blank one and a pair of quotes with nothing between all count as no answer,
  // which differs from a line with an empty field.
  EXPECT_EQ(split_player_line(""), std::nullopt);
  EXPECT_EQ(split_player_line("  \r\n"), std::nullopt);
  EXPECT_EQ(split_player_line("\"\""), std::nullopt);
  // Only the empty field before the leading bar is dropped. The one after the closing bar stays,
  // and so do blanks inside a field.
  EXPECT_EQ(fields("|2|a| b |"), (std::vector<std::string>{"2", "a", " b ", ""}));
  // Outer blanks go first, then the quotes; in the other order the leading blank would hide the
  // opening quote.
  EXPECT_EQ(fields(" \"|2|a\"\n"), (std::vector<std::string>{"2", "a"}));
  EXPECT_EQ(fields("||2"), (std::vector<std::string>{"", "2"}));  // only one leading empty field goes
  // Text without a bar is a single field. It is not refused here but in parse_ld_player, for
  // having too few fields.
  EXPECT_EQ(fields("<html><body>Server Error</body></html>"),
            (std::vector<std::string>{"<html><body>Server Error</body></html>"}));
}

TEST(PlayerLineTest, FullRecordGuestAndShortLines) {
  std::string line = "|2";
  // Each field holds its own index, so a value in the record tells where it was read: "head" is 32
  // because it comes from field 32.
  for (int i = 1; i < 37; ++i) line += "|" + std::to_string(i);
  auto record = parse_ld_player(fields(line));
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (CharacterRecord{{"str", 8},
                                      {"agi", 9},
                                      {"int", 4},
                                      {"cha", 4},
                                      {"level", 0},
                                      {"weapon", 28},
                                      {"weapon2", 29},
                                      {"weapon3", 30},
                                      {"weapon4", 31},
                                      {"head", 32},
                                      {"body", 33},
                                      {"foot", 34},
                                      {"gloves", 35},
                                      {"horse", 36}}));
  EXPECT_EQ(parse_ld_player(fields("\"" + line + "\"")), record);
  // substr(2) cuts off "|2", so this line differs from the good one in its action code alone.
  EXPECT_FALSE(parse_ld_player(fields("|7" + line.substr(2))));            // a guest
  // Cutting at the last bar removes field 36 and leaves fields 0 to 35, one short of a full
  // record.
  EXPECT_FALSE(parse_ld_player(fields(line.substr(0, line.rfind('|')))));  // 36 fields
  EXPECT_FALSE(parse_ld_player({}));
  EXPECT_FALSE(parse_ld_player(record_with(0, "two")));
  EXPECT_TRUE(parse_ld_player(record_with(0, " 2 ")));
}

TEST(PlayerLineTest, FieldConversions) {
  struct Case {
    std::size_t at;
    std::string value;
    const char* key;
    long long expected;
  };
  // Item fields (28, 32 and 36 here) turn zero, negative, empty or unreadable text into -1.
  // Strength and agility fall back to 0 instead, also when the number overflows a long long, but
  // keep a readable negative such as -3.
  const Case cases[] = {
      {32, "0", "head", -1},      {32, "-5", "head", -1},
      {32, "", "head", -1},       {32, "abc", "head", -1},
      {32, " 120 ", "head", 120}, {36, "+7", "horse", 7},
      {28, "1.5", "weapon", -1},  {8, "abc", "str", 0},
      {9, "-3", "agi", -3},       {8, "99999999999999999999", "str", 0},
  };
  for (const auto& c : cases) {
    auto record = parse_ld_player(record_with(c.at, c.value));
    // A bad field costs only its own value; the record as a whole still stands.
    ASSERT_TRUE(record) << c.value;
    EXPECT_EQ(record->at(c.key), c.expected) << c.key << " from '" << c.value << "'";
  }
}

TEST(TroopNameTokenTest, KeepsLettersAndDigitsOfAnyScript) {
  // Each character that is neither a letter nor a digit becomes one underscore: in "[TAG] Sir
  // Bob!" the "]" and the blank give two in a row. An empty name gets a fixed word, a long one is
  // cut to 30 characters, and an invalid byte counts as one character to replace.
  const std::pair<std::string, std::string> cases[] = {
      {"[TAG] Sir Bob!", "_TAG__Sir_Bob_"},
      {"", "Character"},
      {std::string(40, 'x'), std::string(30, 'x')},
      {"J\xC3\xB6rg \xC3\x86r\xC3\xB8", "J\xC3\xB6rg_\xC3\x86r\xC3\xB8"},
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD_7", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD_7"},
      {"a\xFF"
       "b",
       "a_b"},
      // Thirty two-byte letters are sixty bytes, cut by characters, not bytes.
      {[] {
         std::string s;
         for (int i = 0; i < 35; ++i) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += "\xC3\xA9";
         return s;
       }()},
  };
  for (const auto& [name, token] : cases) EXPECT_EQ(troop_name_token(name), token) << name;
}

TEST(Utf8LossyTest, IllFormedSequencesBecomeReplacementCharacters) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string R = "\xEF\xBF\xBD";
  // A cut-off but valid beginning such as E2 82 gives one replacement for both bytes. C0 can never
  // start a sequence and A0 may not follow ED, so in those rows each byte is replaced by itself.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xFF", R},
      {"a\xE2\x82", "a" + R},  // cut short: one replacement
      {"\xE2\x82"
       "b",
       R + "b"},
      {"\xC0\xAF", R + R},          // overlong
      {"\xED\xA0\x80", R + R + R},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_utf8_lossy(in), out);
}

TEST(RglLogIdentityTest, LastWelcomeAndLastGuidWin) {
  struct Case {
    std::string log;
    std::optional<std::string> name, guid;
  };
  // Name and GUID are searched independently, so the last of each wins even when they come from
  // different sessions. A tag in brackets is stripped from the name, and a tag alone leaves no
  // name. The match may start in mid-line and needs no line end, but its case must fit.
  const Case cases[] = {
      {"Welcome Alice to Tarvesh Drovane\r\nYour GUID is 111\r\nWelcome Bob to Tarvesh Drovane\r\n", "Bob", "111"},
      {"x Welcome [ABC]Hero to Tarvesh Drovane\n", "Hero", std::nullopt},
      {"Welcome [ABC] to Tarvesh Drovane\n", std::nullopt, std::nullopt},
      {"Your GUID is 42\nYour GUID is 987654\n", std::nullopt, "987654"},
      {"Welcome J\xC3\xB6rg to Tarvesh Drovane", "J\xC3\xB6rg", std::nullopt},
      {"Welcome two words to Tarvesh Drovane\n", std::nullopt, std::nullopt},
      {"Welcome a\xC2\xA0"
       "b to Tarvesh Drovane\n",
       std::nullopt, std::nullopt},  // NBSP splits words too
      {"welcome bob to tarvesh drovane\nyour guid is 5\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const LogIdentity id = identity_from_rgl_log_text(c.log);
    EXPECT_EQ(id.name, c.name) << c.log;
    EXPECT_EQ(id.guid, c.guid) << c.log;
  }
}

TEST(RglLogIdentityTest, ReadsOnlyTheLogsTail) {
  test::TempDir dir;
  test::ScopedAppEnvironment env(dir.path());
  EXPECT_FALSE(identity_from_rgl_log(dir.path() / "rgl_log.txt").name);  // no log yet

  const std::string welcome = "Welcome Early to Tarvesh Drovane\r\n";
  // The filler alone is as long as the tail, so the welcome line lies wholly before the part that
  // is read, while the GUID lies inside it.
  std::string log = welcome + std::string(RGL_LOG_TAIL_BYTES, 'x') + "\r\nYour GUID is 77\r\n";
  test::write_file(dir / "rgl_log.txt", log);
  LogIdentity id = identity_from_rgl_log(dir.path() / "rgl_log.txt");
  EXPECT_FALSE(id.name);
  EXPECT_EQ(id.guid, "77");

  // A log of exactly the tail's size is read whole; one byte more cuts the welcome line.
  const std::string filler(RGL_LOG_TAIL_BYTES - welcome.size(), 'x');
  test::write_file(dir / "rgl_log.txt", welcome + filler);
  EXPECT_EQ(identity_from_rgl_log(dir.path() / "rgl_log.txt").name, "Early");
  // The tail now begins at "elcome Early", which no longer matches.
  test::write_file(dir / "rgl_log.txt", welcome + filler + "x");
  EXPECT_FALSE(identity_from_rgl_log(dir.path() / "rgl_log.txt").name);

  std::filesystem::remove(dir / "rgl_log.txt");
  // A folder under the log's name makes the read fail; the caller gets an empty identity and the
  // reason goes to the launcher's log.
  std::filesystem::create_directory(dir / "rgl_log.txt");
  EXPECT_FALSE(identity_from_rgl_log(dir.path() / "rgl_log.txt").name);
  EXPECT_NE(test::read_file(dir / "tarvsd_launcher_log.txt").find("] rgl_log identity read failed: OSError("),
            std::string::npos);
}

}  // namespace
}  // namespace tarvsd
