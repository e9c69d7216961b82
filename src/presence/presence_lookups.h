#pragma once
// The presence component's two backend lookups, cached so a pass every few seconds does
// not ask the backend each time: the public server list and the server a GUID plays on.
// Used by the presence loop's thread only.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/settings.h"

namespace tarvsd {

inline constexpr const char* PRESENCE_USER_AGENT = "tarvsd-presence/3.0";
inline constexpr double SERVER_CACHE_TTL = 20;
inline constexpr double WHERE_CACHE_TTL = 15;
inline constexpr double WHERE_UNSUPPORTED_BACKOFF = 300;  // after a 404
inline constexpr std::chrono::milliseconds PRESENCE_REQUEST_TIMEOUT{5000};

// Trailing "/" removed.
std::string trim_backend_url(std::string url);

// The API base the presence component starts with: `configured` when given, else the
// environment's TARVSD_BACKEND_URL, else the deployment's; an address that is not https
// (plain http only on loopback) is refused with a trace and the next one is used.
std::string presence_backend_url(const std::string& configured, const std::function<void(const std::string&)>& trace);

class PresenceLookups {
 public:
  PresenceLookups(std::string backend_url, std::function<double()> now);

  const std::string& api_base() const { return backend_url_; }

  // The last good list, refreshed when older than 20 s; nothing if none ever came.
  std::optional<Json> fetch_servers_cached();
  // The where record (an object) for `guid`; nothing for an empty GUID, while the lookup
  // is known to be unsupported, or when no answer for this GUID ever came.
  std::optional<Json> fetch_where_cached(const std::optional<std::string>& guid);
  // When the last where lookup succeeded, for any GUID (0: never).
  double where_fetched_at() const { return where_at_; }

 private:
  std::string backend_url_;
  std::function<double()> now_;
  double servers_at_ = 0;
  std::optional<Json> servers_;
  double where_at_ = 0;
  std::optional<std::string> where_guid_;
  std::optional<Json> where_;
  double where_unsupported_until_ = 0;
};

}  // namespace tarvsd
