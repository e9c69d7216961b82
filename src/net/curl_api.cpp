/*
 * Fills a table of libcurl function pointers and runs curl's global set-up before handing the
 * table out. With TARVSD_LAZY_LIBRARIES the library is opened and each function looked up by name
 * at run time; otherwise the pointers are the addresses of the linked functions. Callers go
 * through curl_api(), which passes load() on to be run on demand.
 */
#include "net/curl_api.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/shared_library.h"

namespace tarvsd {

namespace {

#ifdef TARVSD_LAZY_LIBRARIES
template <class Fn>
void bind(const platform::SharedLibrary& library, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(library.find(name));
  if (!fn) throw std::runtime_error(std::string("libcurl lacks ") + name);
}
#define TARVSD_BIND(library, field, function) bind(library, field, #function)
#else
// Linked (Windows): the functions themselves.
#define TARVSD_BIND(library, field, function) field = &function
#endif

CurlApi load() {
#ifdef TARVSD_LAZY_LIBRARIES
  // Needed in this build only: the linked form of TARVSD_BIND ignores its library argument.
  const auto library = platform::SharedLibrary::open({TARVSD_CURL_LIBRARY});
#endif
  // All pointers start null, so a field added to CurlApi without a bind line below still compiles
  // and stays null.
  CurlApi api{};
  TARVSD_BIND(library, api.easy_init, curl_easy_init);
  TARVSD_BIND(library, api.easy_setopt, curl_easy_setopt);
  TARVSD_BIND(library, api.easy_perform, curl_easy_perform);
  TARVSD_BIND(library, api.easy_getinfo, curl_easy_getinfo);
  TARVSD_BIND(library, api.easy_reset, curl_easy_reset);
  TARVSD_BIND(library, api.easy_cleanup, curl_easy_cleanup);
  TARVSD_BIND(library, api.easy_strerror, curl_easy_strerror);
  TARVSD_BIND(library, api.slist_append, curl_slist_append);
  TARVSD_BIND(library, api.slist_free_all, curl_slist_free_all);
  TARVSD_BIND(library, api.url, curl_url);
  TARVSD_BIND(library, api.url_set, curl_url_set);
  TARVSD_BIND(library, api.url_get, curl_url_get);
  TARVSD_BIND(library, api.url_cleanup, curl_url_cleanup);
  TARVSD_BIND(library, api.free, curl_free);
  TARVSD_BIND(library, api.share_init, curl_share_init);
  TARVSD_BIND(library, api.share_setopt, curl_share_setopt);
  // Kept out of CurlApi, so users of the table cannot run the set-up again through it.
  decltype(&curl_global_init) global_init = nullptr;
  TARVSD_BIND(library, global_init, curl_global_init);
  // Nothing else reaches libcurl before this returns (every call goes through curl_api()).
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl could not be set up");
  return api;
}

}  // namespace

const CurlApi& curl_api() { return platform::loaded_once(&load, "HTTP unavailable"); }

}  // namespace tarvsd
