#include "character/backend_character.h"

#include <fmt/printf.h>

#include <stdexcept>

#include "character/character_record.h"
#include "character/decimal.h"
#include "core/json_parse.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/timings.h"
#include "core/utf8_lossy.h"
#include "net/backend_api.h"
#include "net/http_client.h"

namespace tarvsd {
namespace {

// Fetches a backend URL; the error text of a failure (never the URL, which holds the token).
std::optional<std::string> get_body(const std::string& url, std::string& error) {
  HttpRequest req;
  req.url = url;
  req.timeout = timings().character_request_timeout;
  req.max_body = 4u << 20;
  HttpResponse resp = http_get(req);
  if (!resp.ok()) {
    error = resp.describe();
    return std::nullopt;
  }
  return std::move(resp.body);
}

}  // namespace

std::optional<std::vector<std::string>> fetch_backend_character(const std::string& name, const std::string& guid) {
  Query query = {{"name", name}};
  if (!guid.empty()) query.emplace_back("guid", guid);
  std::string error;
  auto body = get_body(backend_url(BackendEndpoint::AgentLoad, query), error);
  if (!body) {
    trace(fmt::sprintf("backend fetch failed: %s", error));
    return std::nullopt;
  }
  return split_player_line(decode_utf8_lossy(*body));
}

std::vector<std::string> parse_character_names(std::string_view body) {
  const std::string text = body.empty() ? std::string("{}") : decode_utf8_lossy(body);
  const auto parsed = parse_json(text, "character names answer");
  if (!parsed) throw std::invalid_argument("answer is not JSON");
  const Json& doc = *parsed;
  if (!doc.is_object()) throw std::invalid_argument("answer is not a JSON object");
  std::vector<std::string> names;
  auto it = doc.find("names");
  if (it == doc.end() || it->is_null()) return names;
  if (!it->is_array()) throw std::invalid_argument("names is not a list");
  for (const Json& element : *it) {
    if (element.is_null()) continue;
    std::string name = element.is_string() ? element.get<std::string>() : element.dump();
    if (trim_blank(name).empty()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> fetch_character_names(const std::string& guid) {
  if (guid.empty()) return {};
  std::string error;
  auto body = get_body(backend_url(BackendEndpoint::AgentCharacters, {{"guid", guid}}), error);
  try {
    if (!body) throw std::runtime_error(error);
    return parse_character_names(*body);
  } catch (const std::exception& e) {
    trace(fmt::sprintf("character names fetch failed: %s", e.what()));
    return {};
  }
}

}  // namespace tarvsd
