#pragma once
// libcurl, loaded on its first use rather than when the launcher starts: the library and
// the two dozen it depends on are then mapped once the window is up (the first request
// comes from a start-up timer), not before it.
#include <curl/curl.h>

namespace tarvsd {

struct CurlApi {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
};

// Loads libcurl and runs its global set-up, once per process; callable from any thread.
// Throws std::runtime_error when the library or one of its functions is missing.
const CurlApi& curl_api();

}  // namespace tarvsd
