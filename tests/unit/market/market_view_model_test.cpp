// The marketplace view's states: loading, failure, the list, and what a reopening does.
#include <gtest/gtest.h>

#include "market/market_look.h"
#include "market/market_view_model.h"

namespace tarvsd {
namespace {

MarketCatalogue two_tabs() {
  return group_items({{"horses", "Courser", "5 g", ""}, {"horses", "Hunter", "6 g", ""}, {"armor", "Mail", "1 g", ""}});
}

TEST(MarketViewModelTest, FailureTextStaysUntilALaterOpeningSucceeds) {
  MarketViewModel m;
  EXPECT_EQ(m.state(), MarketState::Closed);
  ASSERT_TRUE(m.open());
  EXPECT_EQ(m.state(), MarketState::Loading);
  EXPECT_EQ(m.status_text(), MARKET_LOADING);
  m.load_failed();
  EXPECT_EQ(m.state(), MarketState::Failed);
  EXPECT_EQ(m.status_text(), MARKET_FAILED);
  m.close();
  EXPECT_EQ(m.state(), MarketState::Closed);

  ASSERT_TRUE(m.open());  // every opening after a failure tries again
  EXPECT_EQ(m.state(), MarketState::Loading);
  EXPECT_EQ(m.status_text(), MARKET_FAILED);  // not reset to the loading text meanwhile
  EXPECT_FALSE(m.open());                     // a fetch is already running
  m.items_arrived(two_tabs());
  EXPECT_EQ(m.state(), MarketState::Showing);
  ASSERT_TRUE(m.selected());
  EXPECT_EQ(*m.selected(), "horses");
  EXPECT_EQ(m.selected_tab()->label, "Horses (2)");

  m.close();
  EXPECT_FALSE(m.open());  // never fetched again once received
  EXPECT_EQ(m.state(), MarketState::Showing);
  m.load_failed();  // a late failure changes nothing
  EXPECT_EQ(m.state(), MarketState::Showing);
}

TEST(MarketViewModelTest, TabsCanBeChosenAndUnknownOnesAreIgnored) {
  MarketViewModel m;
  m.open();
  m.items_arrived(two_tabs());
  const MarketTab* armor = m.select("armor");
  ASSERT_TRUE(armor);
  EXPECT_EQ(armor->cards.front().name, "Mail");
  EXPECT_EQ(m.select("nothing"), nullptr);
  EXPECT_EQ(*m.selected(), "armor");
}

TEST(MarketViewModelTest, AnEmptyListMakesNoTabsAndKeepsTheLoadingText) {
  MarketViewModel first;
  first.open();
  first.items_arrived({});
  EXPECT_TRUE(first.loaded());
  EXPECT_TRUE(first.tabs().empty());
  EXPECT_FALSE(first.selected());
  EXPECT_EQ(first.status_text(), MARKET_LOADING);
  EXPECT_FALSE(first.open());

  // After a failure the list did arrive: no stale "couldn't reach" text.
  MarketViewModel after_failure;
  after_failure.open();
  after_failure.load_failed();
  after_failure.open();
  after_failure.items_arrived({});
  EXPECT_EQ(after_failure.status_text(), MARKET_LOADING);
}

TEST(MarketViewModelTest, AListThatArrivesAfterClosingIsKept) {
  MarketViewModel m;
  m.open();
  m.close();
  m.items_arrived(two_tabs());
  EXPECT_EQ(m.state(), MarketState::Closed);
  EXPECT_FALSE(m.open());
  EXPECT_EQ(m.state(), MarketState::Showing);
  EXPECT_EQ(m.tabs().size(), 2u);
}

}  // namespace
}  // namespace tarvsd
