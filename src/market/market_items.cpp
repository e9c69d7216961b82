/*
 * Turns the backend's item list into the records the tiles draw. parse_items checks the body as a
 * whole and passes each object to make_item, which fills category, name, price and picture URL
 * separately. An odd field falls back to a substitute text or an empty URL, while one element that
 * is not an object rejects the whole list.
 */
#include "market/market_items.h"

#include "core/json_parse.h"
#include "market/market_look.h"
#include "market/market_texts.h"
#include "net/url.h"

namespace tarvsd {

std::string item_category(const Json& record) {
  const auto category = record.find("category");
  if (category == record.end() || !category->is_object()) return MARKET_OTHER_CATEGORY;
  const auto name = category->find("name");
  if (name == category->end() || !name->is_string() || name->get_ref<const std::string&>().empty())
    return MARKET_OTHER_CATEGORY;
  return name->get<std::string>();
}

std::string picture_url(std::string_view image, std::string_view backend_host) {
  if (image.empty()) return {};
  std::string url = image.front() == '/' ? std::string(backend_host) + std::string(image) : std::string(image);
  const auto parts = split_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return {};
  return url;
}

MarketItem make_item(const Json& record, std::string_view backend_host) {
  MarketItem item;
  item.category = item_category(record);
  const auto name = record.find("display_name");
  // An empty text stays an empty name; a number is shown as its JSON text, 42 as "42".
  if (name == record.end() || name->is_null()) item.name = "?";
  else item.name = name->is_string() ? name->get<std::string>() : name->dump();
  const auto price = record.find("price");
  item.price = price_text(price == record.end() ? nullptr : &*price);
  const auto image = record.find("image");
  if (image != record.end() && image->is_string())
    item.picture_url = picture_url(image->get_ref<const std::string&>(), backend_host);
  return item;
}

std::optional<std::vector<MarketItem>> parse_items(std::string_view body, std::string_view backend_host) {
  const auto parsed = parse_json(body, "item list");
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const Json& answer = *parsed;
  std::vector<MarketItem> items;
  items.reserve(answer.size());
  for (const auto& record : answer) {
    if (!record.is_object()) return std::nullopt;
    items.push_back(make_item(record, backend_host));
  }
  return items;
}

}  // namespace tarvsd
