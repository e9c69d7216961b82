#pragma once
// The one place that builds requests to the modification's backend. The access token is
// added here, and only to the two /user/agent/ requests; log lines and error texts use
// redact_url() so it never leaves the request itself.
#include <string>

#include "net/url.h"

namespace tarvsd {

enum class BackendEndpoint {
  ServersPublic,    // "/servers/public/"
  ItemsPublic,      // "/items/public/"
  PresenceWhere,    // "/presence/where/"   query: guid
  AgentLoad,        // "/user/agent/load/"  query: token, name, optional guid
  AgentCharacters,  // "/user/agent/characters/" query: token, guid
};

const char* endpoint_path(BackendEndpoint endpoint);
bool endpoint_carries_token(BackendEndpoint endpoint);

// API base + path + "?" + the form-encoded query in the given order. For the /user/agent/
// endpoints "token" is put first; a "token" passed by a caller is refused (std::invalid_argument).
std::string backend_url(BackendEndpoint endpoint, const Query& query = {});
// The same against another API base (the presence sidecar gets its base from the environment).
std::string backend_url(const std::string& api_base, BackendEndpoint endpoint, const Query& query = {});

}  // namespace tarvsd
