/*
 * Checks how raw game log bytes become evidence about the player. parse_log_text() takes a block
 * of bytes through decoding, line splitting and trimming, and classifies what remains; the tests
 * cover that whole path as well as its steps on their own. Most are tables of input and expected
 * output, with the input printed when a row fails.
 */
#include <gtest/gtest.h>

#include "presence/log_line_parser.h"
#include "presence/log_text.h"

namespace tarvsd {
namespace {

using Kind = LogEvidence::Kind;

TEST(LogLineParserTest, ClassifiesWhatTheServersWrite) {
  struct Case {
    const char* line;
    // True for lines from the first read of an existing log. Wave lines then count for nothing,
    // since the wave may be long over: "Wave 3 begins!" gives WaveStart "3" when live and None as
    // history.
    bool history;
    Kind kind;
    const char* value;
  };
  // A line yields one result and the earlier rule wins: a welcome that also holds a GUID is only a
  // Welcome, and a server line that mentions a wave is only a ServerJoin. Numbers are cut at the
  // first non-digit ("12a" gives "12") and wave numbers lose leading zeros ("007" gives "7").
  const Case cases[] = {
      {"Welcome [TD]Aldric to Tarvesh Drovane", false, Kind::Welcome, "Aldric"},
      {"Welcome Aldric to Tarvesh Drovane!", true, Kind::Welcome, "Aldric"},
      {"Welcome [TD] to Tarvesh Drovane", false, Kind::Welcome, ""},
      {"Welcome Two Words to Tarvesh Drovane", false, Kind::None, ""},
      {"Welcome Ald\u00a0ric to Tarvesh Drovane", false, Kind::None, ""},  // a no-break space ends a name
      {"Welcome Al\u00e9na to Tarvesh Drovane", false, Kind::Welcome, "Al\u00e9na"},
      {"Your GUID is 1234567", false, Kind::Guid, "1234567"},
      {"Your GUID is 12a", true, Kind::Guid, "12"},
      {"[!] Server: Tarvesh_Siege", false, Kind::ServerJoin, "Tarvesh_Siege"},
      {"Server: Tarvesh_Duels", true, Kind::ServerJoin, "Tarvesh_Duels"},
      {"Server: Tarvesh-RD_1 (EU)", false, Kind::ServerJoin, "Tarvesh-RD_1"},
      {"Joined Server: Tarvesh_Siege", false, Kind::None, ""},  // neither "[!]" nor at the start
      {"Wave 3 begins!", false, Kind::WaveStart, "3"},
      {"Wave 3 begins!", true, Kind::None, ""},
      {"Wave 007 begins", false, Kind::WaveStart, "7"},
      {"Wave 0 begins", false, Kind::WaveStart, "0"},
      {"Wave X begins. Next wave in 10", false, Kind::None, ""},  // a wave line without a number ends there
      {"Best Tarveshan: Bob", false, Kind::InvasionActivity, ""},
      {"Next wave in 30 seconds", false, Kind::InvasionActivity, ""},
      {"Next wave in 30 seconds", true, Kind::None, ""},
      {"[!] Server: Tarvesh_Invasion - Wave 4 begins", false, Kind::ServerJoin, "Tarvesh_Invasion"},
      {"Welcome Bob to Tarvesh Drovane. Your GUID is 5", false, Kind::Welcome, "Bob"},
      {"", false, Kind::None, ""},
  };
  for (const auto& c : cases) {
    const LogEvidence got = classify_log_line(c.line, c.history);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    EXPECT_EQ(got.value, c.value) << c.line;
  }
}

TEST(LogLineParserTest, TextIsDecodedSplitAndTrimmedBeforeTheRules) {
  // The literal is broken after \xff because a hex escape takes in every hex digit that follows,
  // and "b" is one.
  const std::string bytes =
      "  Your GUID is 42\r\n"
      "\xe2\x80\x83Server: Tarvesh_Siege\xe3\x80\x80\r"  // em space and ideographic space around
      "Welcome B\xff"
      "b to Tarvesh Drovane\n"
      "\tWave 2 begins";  // a line cut short by the read still counts
  const std::vector<LogEvidence> expected = {{Kind::Guid, "42"},
                                             {Kind::ServerJoin, "Tarvesh_Siege"},
                                             {Kind::Welcome,
                                              "B\xef\xbf\xbd"
                                              "b"},
                                             {Kind::WaveStart, "2"}};
  // The four lines end in \r\n, a lone \r, \n and the end of the text. The server line is
  // recognised only because the wide spaces before it are trimmed first.
  EXPECT_EQ(parse_log_text(bytes, false), expected);
}

TEST(LogTextTest, IllFormedUtf8BecomesReplacementCharacters) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string R = "\xef\xbf\xbd";
  struct Case {
    std::string in, out;
  };
  // A sequence that starts well and is cut short gives one replacement for all its bytes, while
  // bytes that can never begin a valid character are replaced one by one: E2 82 gives one, ED A0
  // 80 gives three.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xe2\x82", R},                      // cut inside a character: one replacement
      {"a\xf0\x9f\x98", "a" + R},           // the same at the end of a read
      {"\xc0\xaf", R + R},                  // overlong
      {"\xed\xa0\x80", R + R + R},          // surrogate
      {"\xf4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\x80x\xff", R + "x" + R},
      {"\xe2\x82x", R + "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_replacing(c.in), c.out) << c.in;
}

TEST(LogTextTest, LinesAndWhiteSpace) {
  // \r\n is one line break, not two, and a break at the very end adds no empty line.
  EXPECT_EQ(split_log_lines("a\nb\r\nc\rd\n"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
  EXPECT_EQ(split_log_lines("\n\nx"), (std::vector<std::string_view>{"", "", "x"}));
  EXPECT_TRUE(split_log_lines("").empty());
  // Only the ends are trimmed; the space between x and y stays.
  EXPECT_EQ(trim_unicode_space(" \t\x1c\xc2\x85\xc2\xa0x y\xe2\x80\xa8\xe3\x80\x80 "), "x y");
  EXPECT_EQ(trim_unicode_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // a zero-width space is not white space
  EXPECT_EQ(trim_unicode_space("   "), "");
}

TEST(LogLineParserTest, ClanTagsAreStripped) {
  // At most one tag is removed, and only a closed one at the very start: "[a][b]c" keeps "[b]",
  // and "[open" is left whole.
  const std::pair<const char*, const char*> cases[] = {
      {"[TD]Aldric", "Aldric"}, {"[TD] Aldric ", "Aldric"}, {"Aldric", "Aldric"}, {"[]x", "x"},
      {"[open", "[open"},       {"x[TD]", "x[TD]"},         {"[a][b]c", "[b]c"},  {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_tag(in), out) << in;
}

}  // namespace
}  // namespace tarvsd
