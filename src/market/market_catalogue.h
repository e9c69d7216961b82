#pragma once
// Items grouped into the tabs of the marketplace, each tab with its grid of cards.
#include <cstddef>
#include <string>
#include <vector>

#include "market/market_items.h"

namespace tarvsd {

struct MarketCard {
  std::string name;
  std::string price;
  std::string picture_url;  // empty: no picture
  int row = 0;              // index / 5
  int column = 0;           // index % 5
};

struct MarketTab {
  std::string category;  // the name as the backend gives it; key of the tab
  std::string label;     // "One-Handed (12)"
  std::vector<MarketCard> cards;
};

// Tabs in display order: most items first, equal counts by category name (character
// order); the items of each category in the backend's order.
using MarketCatalogue = std::vector<MarketTab>;

MarketCatalogue group_items(const std::vector<MarketItem>& items);

// The tab of a category, or nullptr.
const MarketTab* find_tab(const MarketCatalogue& catalogue, const std::string& category);

}  // namespace tarvsd
