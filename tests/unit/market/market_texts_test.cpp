// Tab labels, price texts, the subtitle and the wheel step.
#include <gtest/gtest.h>

#include "market/market_texts.h"

namespace tarvsd {
namespace {

// Later letters of a word are lowered. Digits and apostrophes are no letters, hence 2H and
// Knight'S. One e is written \x65 because a plain e would be taken as a further digit of \xa9.
TEST(MarketTextsTest, TitleCaseUpperCasesLettersThatFollowNoLetter) {
  const std::pair<const char*, const char*> cases[] = {
      {"one-handed", "One-Handed"},
      {"ARMOR", "Armor"},
      {"two handed WEAPONS", "Two Handed Weapons"},
      {"2h swords", "2H Swords"},
      {"knight's gear", "Knight'S Gear"},
      {"\xc3\xa9p\xc3\xa9\x65s", "\xc3\x89p\xc3\xa9\x65s"},                                      // épées -> Épées
      {"\xd1\x89\xd0\xb8\xd1\x82\xd1\x8b", "\xd0\xa9\xd0\xb8\xd1\x82\xd1\x8b"},                  // щиты -> Щиты
      {"\xce\xb1\xce\xb3\xce\xbf\xcf\x81\xce\xac", "\xce\x91\xce\xb3\xce\xbf\xcf\x81\xce\xac"},  // αγορά
      {"\xe6\xad\xa6\xe5\x99\xa8x", "\xe6\xad\xa6\xe5\x99\xa8X"},  // other scripts count as no letter
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(title_case(in), want) << in;
  EXPECT_EQ(tab_label("one-handed", 12), "One-Handed (12)");
}

// Only the digits before the point are grouped. A string counts if it reads as a number, and it
// keeps its decimals: "1500.00" gives 1,500.00.
TEST(MarketTextsTest, PricesAreGroupedByThousandsAndOddValuesStillShow) {
  const std::pair<const char*, const char*> cases[] = {
      {"1000000", "1,000,000 g"},
      {"0", "0 g"},
      {"999", "999 g"},
      {"1000", "1,000 g"},
      {"-1234567", "-1,234,567 g"},
      {"18446744073709551615", "18,446,744,073,709,551,615 g"},
      {"12.5", "12.5 g"},
      {"1234567.25", "1,234,567.25 g"},
      {"1e300", "1e+300 g"},
      {"\"1500.00\"", "1,500.00 g"},
      {"\"cheap\"", "? g"},
      {"null", "? g"},
      {"true", "? g"},
      {"[1]", "? g"},
  };
  for (const auto& [json, want] : cases) {
    const Json price = Json::parse(json);
    EXPECT_EQ(price_text(&price), want) << json;
  }
  // No price at all is 0, unlike a JSON null, which shows as unknown.
  EXPECT_EQ(price_text(nullptr), "0 g");
}

TEST(MarketTextsTest, SubtitleNamesTheWebsiteHost) {
  // Path and query are dropped and the host is lowercased; a text without a host leaves the end
  // empty.
  EXPECT_EQ(market_subtitle("https://Tarvesh.example/news?x=1"), "live prices \u00b7 tarvesh.example");
  EXPECT_EQ(market_subtitle("not a url"), "live prices \u00b7 ");
}

// Upward is negative, and part of a notch of 120 is cut toward zero: 180 / 120 = 1.5 gives -1, and
// -119 gives 0.
TEST(MarketTextsTest, WheelDeltaTurnsIntoWholeScrollUnits) {
  const std::pair<int, int> cases[] = {{120, -1}, {-120, 1}, {240, -2}, {-360, 3}, {60, 0}, {-119, 0}, {180, -1}};
  for (const auto& [delta, units] : cases) EXPECT_EQ(wheel_scroll_units(delta), units) << delta;
}

}  // namespace
}  // namespace tarvsd
