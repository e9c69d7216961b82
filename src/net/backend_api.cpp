/*
 * Builds backend request URLs from an endpoint and a query. The overload without a base takes it
 * from deployment() and hands on to the other, which puts the token first, checks and adds the
 * caller's pairs, then joins base, path and encoded query.
 */
#include "net/backend_api.h"

#include <stdexcept>

#include "net/deployment.h"

namespace tarvsd {

const char* endpoint_path(BackendEndpoint endpoint) {
  switch (endpoint) {
    case BackendEndpoint::ServersPublic:
      return "/servers/public/";
    case BackendEndpoint::ItemsPublic:
      return "/items/public/";
    case BackendEndpoint::PresenceWhere:
      return "/presence/where/";
    case BackendEndpoint::AgentLoad:
      return "/user/agent/load/";
    case BackendEndpoint::AgentCharacters:
      return "/user/agent/characters/";
  }
  // Reached only by a value outside the enum.
  return "/";
}

bool endpoint_carries_token(BackendEndpoint endpoint) {
  return endpoint == BackendEndpoint::AgentLoad || endpoint == BackendEndpoint::AgentCharacters;
}

std::string backend_url(const std::string& api_base, BackendEndpoint endpoint, const Query& query) {
  Query full;
  if (endpoint_carries_token(endpoint)) full.emplace_back("token", deployment().TARVSD_TOKEN);
  for (const auto& kv : query) {
    // Checked for every endpoint, so a caller's token cannot slip into a request that should carry
    // none.
    if (kv.first == "token") throw std::invalid_argument("the token is added by backend_url only");
    full.push_back(kv);
  }
  std::string url = api_base + endpoint_path(endpoint);
  if (!full.empty()) url += "?" + form_encode(full);
  return url;
}

std::string backend_url(BackendEndpoint endpoint, const Query& query) {
  return backend_url(deployment().TARVSD_BACKEND_URL, endpoint, query);
}

}  // namespace tarvsd
