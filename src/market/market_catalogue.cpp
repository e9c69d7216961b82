/*
 * Sorts a flat item list into labelled tabs in one pass and finds a tab again by a linear search
 * on its category.
 */
#include "market/market_catalogue.h"

#include <algorithm>
#include <unordered_map>

#include "market/market_look.h"
#include "market/market_texts.h"

namespace tarvsd {

MarketCatalogue group_items(const std::vector<MarketItem>& items) {
  MarketCatalogue tabs;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& item : items) {
    // The map holds positions in tabs, which stay right while push_back moves the elements; the
    // sort below makes them stale.
    auto [it, added] = index.try_emplace(item.category, tabs.size());
    if (added) tabs.push_back(MarketTab{item.category, {}, {}});
    auto& cards = tabs[it->second].cards;
    const int i = static_cast<int>(cards.size());
    // Cell within the item's own tab: its eighth card has i = 7, so row 1, column 2.
    cards.push_back(MarketCard{item.name, item.price, item.picture_url, i / MARKET_COLUMNS, i % MARKET_COLUMNS});
  }
  std::sort(tabs.begin(), tabs.end(), [](const MarketTab& a, const MarketTab& b) {
    if (a.cards.size() != b.cards.size()) return a.cards.size() > b.cards.size();
    return a.category < b.category;  // UTF-8 bytes sort in code point order
  });
  for (auto& tab : tabs) tab.label = tab_label(tab.category, tab.cards.size());
  return tabs;
}

const MarketTab* find_tab(const MarketCatalogue& catalogue, const std::string& category) {
  for (const auto& tab : catalogue)
    if (tab.category == category) return &tab;
  return nullptr;
}

}  // namespace tarvsd
