#pragma once
// Fetching the public item list. Blocks the calling (background) thread for at most the
// items time-out without progress; never throws.
#include <optional>
#include <string>

#include "market/market_catalogue.h"

namespace tarvsd {

// The largest item list accepted; 2,000 items take well under 1 MB.
inline constexpr std::size_t MARKET_ITEMS_MAX_BYTES = 32u << 20;

struct ItemsFetch {
  std::optional<std::vector<MarketItem>> items;  // nothing: unreachable, slow, or not an array of objects
  std::string error;                             // why, for diagnostics
};

// GET on `items_url` with User-Agent "TarvsLauncher" and the items time-out (15 s);
// relative pictures are completed with `backend_host`.
ItemsFetch fetch_items(const std::string& items_url, const std::string& backend_host);
// The same against the deployment's backend.
ItemsFetch fetch_items();

// fetch_items() grouped into tabs: what the view's loading job hands to the window.
std::optional<MarketCatalogue> load_market();

}  // namespace tarvsd
