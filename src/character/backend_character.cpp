/*
 * Fetches a player's character line and the account's character names, and turns the answers into
 * fields and lists. Requests go through get_body, which returns an HTTP failure as data in a
 * BackendAnswer, so an answer can be obtained in one place and interpreted later in another. The
 * interpreting half writes the trace line and hands back nothing or an empty list; the fetch
 * functions join the two halves.
 */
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
BackendAnswer get_body(const std::string& url, BackendDeadline deadline) {
  HttpRequest req;
  req.url = url;
  req.timeout = timings().character_request_timeout;
  req.deadline = deadline;
  req.max_body = 4u << 20;
  HttpResponse resp = http_get(req);
  // The third value is true just for status 0, where no HTTP status came back; an answer such as
  // 503 is a failure with unreached left false.
  if (!resp.ok()) return {std::nullopt, resp.describe(), resp.status == 0};
  return {std::move(resp.body), ""};
}

}  // namespace

BackendAnswer request_backend_character(const std::string& name, const std::string& guid, BackendDeadline deadline) {
  Query query = {{"name", name}};
  if (!guid.empty()) query.emplace_back("guid", guid);
  return get_body(backend_url(BackendEndpoint::AgentLoad, query), deadline);
}

BackendAnswer request_character_names(const std::string& guid, BackendDeadline deadline) {
  return get_body(backend_url(BackendEndpoint::AgentCharacters, {{"guid", guid}}), deadline);
}

std::optional<std::vector<std::string>> backend_character_from(const BackendAnswer& answer) {
  if (!answer.body) {
    trace(fmt::sprintf("backend fetch failed: %s", answer.error));
    return std::nullopt;
  }
  // An empty body also yields nothing, but without a trace line, since the request itself
  // succeeded.
  return split_player_line(decode_utf8_lossy(*answer.body));
}

std::optional<std::vector<std::string>> fetch_backend_character(const std::string& name, const std::string& guid) {
  return backend_character_from(request_backend_character(name, guid));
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
    // An element that is not text is kept as its JSON form, so the number 12 becomes the name
    // "12".
    std::string name = element.is_string() ? element.get<std::string>() : element.dump();
    // Trimming serves the test alone: " Bob " is kept with its blanks.
    if (trim_blank(name).empty()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> character_names_from(const BackendAnswer& answer) {
  try {
    // Thrown so that a failed request and an unreadable body share the trace line and empty result
    // below.
    if (!answer.body) throw std::runtime_error(answer.error);
    return parse_character_names(*answer.body);
  } catch (const std::exception& e) {
    trace(fmt::sprintf("character names fetch failed: %s", e.what()));
    return {};
  }
}

std::vector<std::string> fetch_character_names(const std::string& guid) {
  if (guid.empty()) return {};
  return character_names_from(request_character_names(guid));
}

}  // namespace tarvsd
