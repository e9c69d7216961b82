#pragma once
// The marketplace view's state without its widgets: whether the list must be fetched, the
// status text, the tabs and the chosen one. The view calls these on the window's thread and
// lays out what they return.
#include <optional>
#include <string>

#include "market/market_catalogue.h"
#include "market/market_look.h"

namespace tarvsd {

enum class MarketState {
  Closed,   // not on screen (the list, once received, is kept)
  Loading,  // open, the list is being fetched
  Failed,   // open, the last fetch failed: the status text says so
  Showing,  // open, the list arrived
};

class MarketViewModel {
 public:
  // The view opens. True when the caller must start a fetch: the list has not been
  // received and no fetch is running. The status text is not reset: after a failure it
  // keeps saying so until a fetch succeeds.
  bool open();
  void close();

  // Results of the fetch, handed to the window's thread. They are kept even when the view
  // was closed meanwhile.
  void load_failed();
  void items_arrived(MarketCatalogue catalogue);

  // Chooses a tab and returns it; nullptr for an unknown category (nothing changes).
  const MarketTab* select(const std::string& category);

  MarketState state() const { return state_; }
  bool loaded() const { return loaded_; }
  // The text in the content frame while no tiles stand there.
  const std::string& status_text() const { return status_; }
  // Tabs in display order; empty until the list arrives (and for an empty list).
  const MarketCatalogue& tabs() const { return catalogue_; }
  // The chosen tab's category; the first tab when the list arrives.
  const std::optional<std::string>& selected() const { return selected_; }
  const MarketTab* selected_tab() const;

 private:
  MarketState state_ = MarketState::Closed;
  bool open_ = false;
  bool loaded_ = false;
  bool fetching_ = false;
  std::string status_ = MARKET_LOADING;
  MarketCatalogue catalogue_;
  std::optional<std::string> selected_;
};

}  // namespace tarvsd
