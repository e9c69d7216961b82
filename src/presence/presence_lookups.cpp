/*
 * Asks the backend for the server list and for a player's place, and keeps the last good answer of
 * each. Every failure, from a refused connection to malformed JSON, ends as an empty value in
 * get_json, so callers fall back on what is cached. Times come from the injected clock and move
 * only on success, so a failed lookup is tried again on the next call, except after a 404 on the
 * where lookup.
 */
#include "presence/presence_lookups.h"

#include "core/json_parse.h"
#include "core/names.h"
#include "net/backend_api.h"
#include "net/deployment.h"
#include "net/http_client.h"
#include "net/url.h"
#include "platform/environment.h"

namespace tarvsd {
namespace {

struct JsonAnswer {
  std::optional<Json> value;  // nothing on any failure
  long status = 0;
};

JsonAnswer get_json(const std::string& url) {
  JsonAnswer answer;
  try {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", PRESENCE_USER_AGENT}};
    request.timeout = PRESENCE_REQUEST_TIMEOUT;
    const HttpResponse response = http_get(request);
    // Stored before the body is looked at, so the caller can tell a 404 from no response, which
    // leaves 0.
    answer.status = response.status;
    if (!response.ok()) return answer;
    answer.value = parse_json(response.body, "presence answer");
  } catch (...) {
  }
  return answer;
}

}  // namespace

std::string trim_backend_url(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string presence_backend_url(const std::string& configured, const std::function<void(const std::string&)>& trace) {
  std::vector<std::string> choices;
  if (!configured.empty()) choices.push_back(configured);
  if (auto env = platform::env_var(ENV_BACKEND_URL); env && !env->empty()) choices.push_back(*env);
  for (const auto& url : choices) {
    if (is_allowed_url(url)) return trim_backend_url(url);
    // The address is redacted before it reaches the trace.
    if (trace) trace("backend address refused (not https, http only on loopback): " + redact_url(url));
  }
  return trim_backend_url(deployment().TARVSD_BACKEND_URL);
}

PresenceLookups::PresenceLookups(std::string backend_url, std::function<double()> now)
    : backend_url_(trim_backend_url(std::move(backend_url))), now_(std::move(now)) {}

std::optional<Json> PresenceLookups::fetch_servers_cached() {
  // A list fetched at 100 serves until just before 120.
  if (servers_ && now_() - servers_at_ < SERVER_CACHE_TTL) return servers_;
  JsonAnswer answer = get_json(backend_url(backend_url_, BackendEndpoint::ServersPublic));
  // An answer of another shape counts as a failure and leaves the old list in place.
  if (answer.value && answer.value->is_array()) {
    servers_ = std::move(answer.value);
    servers_at_ = now_();
  }
  return servers_;
}

std::optional<Json> PresenceLookups::fetch_where_cached(const std::optional<std::string>& guid) {
  if (!guid || guid->empty()) return std::nullopt;
  // Tested before the cache and for every GUID: after a 404 at 1000, calls return nothing until
  // 1300, even if a record is held.
  if (now_() < where_unsupported_until_) return std::nullopt;
  if (where_guid_ == guid && now_() - where_at_ < WHERE_CACHE_TTL) return where_;
  JsonAnswer answer = get_json(backend_url(backend_url_, BackendEndpoint::PresenceWhere, {{"guid", *guid}}));
  if (answer.value && answer.value->is_object()) {
    where_at_ = now_();
    where_guid_ = guid;
    where_ = std::move(answer.value);
    return where_;
  }
  if (answer.status == 404) where_unsupported_until_ = now_() + WHERE_UNSUPPORTED_BACKOFF;
  // An old record may stand in only for the GUID it was fetched for; another player's place must
  // not be returned.
  if (where_guid_ == guid) return where_;
  return std::nullopt;
}

}  // namespace tarvsd
