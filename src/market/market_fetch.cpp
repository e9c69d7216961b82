/*
 * Downloads the item list, parses it and groups it into tabs; a failure travels as an empty
 * optional, with its reason in ItemsFetch::error.
 */
#include "market/market_fetch.h"

#include "net/backend_api.h"
#include "net/deployment.h"
#include "net/http_client.h"
#include "core/timings.h"
#include "market/market_look.h"

namespace tarvsd {

ItemsFetch fetch_items(const std::string& items_url, const std::string& backend_host) {
  HttpRequest request;
  request.url = items_url;
  request.headers = {{"User-Agent", MARKET_USER_AGENT}};
  request.timeout = timings().market_items_timeout;
  request.max_body = MARKET_ITEMS_MAX_BYTES;
  const HttpResponse response = http_get(request);
  ItemsFetch out;
  if (!response.ok()) {
    out.error = response.describe();
    return out;
  }
  out.items = parse_items(response.body, backend_host);
  if (!out.items) out.error = "not a JSON array of objects";
  return out;
}

ItemsFetch fetch_items() { return fetch_items(backend_url(BackendEndpoint::ItemsPublic), deployment().backend_host()); }

std::optional<MarketCatalogue> load_market() {
  ItemsFetch fetched = fetch_items();
  // The reason is dropped here, so a caller who needs it must use fetch_items. A valid list
  // without items is no failure: it gives an empty catalogue.
  if (!fetched.items) return std::nullopt;
  return group_items(*fetched.items);
}

}  // namespace tarvsd
