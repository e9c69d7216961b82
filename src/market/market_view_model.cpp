#include "market/market_view_model.h"

#include "market/market_look.h"

namespace tarvsd {

bool MarketViewModel::open() {
  open_ = true;
  if (loaded_) {
    state_ = MarketState::Showing;
    return false;
  }
  state_ = MarketState::Loading;
  if (fetching_) return false;  // one fetch at a time; its result serves this opening too
  fetching_ = true;
  return true;
}

void MarketViewModel::close() {
  open_ = false;
  state_ = MarketState::Closed;
}

void MarketViewModel::load_failed() {
  fetching_ = false;
  if (loaded_) return;
  status_ = MARKET_FAILED;
  if (open_) state_ = MarketState::Failed;
}

void MarketViewModel::items_arrived(MarketCatalogue catalogue) {
  fetching_ = false;
  loaded_ = true;
  catalogue_ = std::move(catalogue);
  // With no items no tab is made and the loading text stands; never a stale failure text
  // for a list that did arrive.
  status_ = MARKET_LOADING;
  selected_.reset();
  if (!catalogue_.empty()) selected_ = catalogue_.front().category;
  if (open_) state_ = MarketState::Showing;
}

const MarketTab* MarketViewModel::select(const std::string& category) {
  const MarketTab* tab = find_tab(catalogue_, category);
  if (tab) selected_ = category;
  return tab;
}

const MarketTab* MarketViewModel::selected_tab() const {
  return selected_ ? find_tab(catalogue_, *selected_) : nullptr;
}

}  // namespace tarvsd
