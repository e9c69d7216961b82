#pragma once
// The public item list: item records as the tiles show them, and the rule that turns an
// item's "image" into the URL its picture is fetched from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace tarvsd {

struct MarketItem {
  std::string category;     // the tab it belongs to; "Other" when it names none
  std::string name;         // "display_name"; "?" when absent
  std::string price;        // the price text, "1,000,000 g"
  std::string picture_url;  // empty: the tile keeps an empty picture box
};

// The "name" of the record's "category" object; "Other" when the category is absent, not
// an object, or its name is absent, null, empty or not a text.
std::string item_category(const Json& record);

// The backend host followed by `image` when it begins with "/", else `image` itself;
// empty when there is no image or the result is not an http or https URL (nothing else
// is ever fetched).
std::string picture_url(std::string_view image, std::string_view backend_host);

MarketItem make_item(const Json& record, std::string_view backend_host);

// The answer's body as items, in the backend's order; nothing when it is not JSON (an HTML
// error page, invalid UTF-8) or not an array of objects.
std::optional<std::vector<MarketItem>> parse_items(std::string_view body, std::string_view backend_host);

}  // namespace tarvsd
