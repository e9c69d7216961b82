/*
 * Downloads the server list and turns every failure, whether an exception, a bad HTTP status or a
 * body of another shape, into an empty result. The threaded variant wraps the same call and passes
 * that result on, so `done` is called for failures too.
 */
#include "servers/server_list_fetch.h"

#include <thread>

#include "core/json_parse.h"
#include "net/deployment.h"
#include "net/http_client.h"
#include "platform/environment.h"

namespace tarvsd {

std::optional<Json> fetch_server_list(const std::string& url) {
  try {
    HttpRequest request;
    request.url = url.empty() ? deployment().servers_url() : url;
    request.headers = {{"User-Agent", SERVER_POLL_USER_AGENT}};
    request.timeout = SERVER_LIST_TIMEOUT;
    const HttpResponse response = http_get(request);
    if (!response.ok()) return std::nullopt;
    // The parser refuses text that is not UTF-8, as a decode would.
    auto list = parse_json(response.body, "server list");
    if (!list || !list->is_array()) return std::nullopt;
    return list;
  } catch (...) {
    return std::nullopt;
  }
}

void start_server_fetch(std::function<void(std::optional<Json>)> done, const std::string& url) {
  // The thread owns copies of `done` and `url`, so the caller's may go away. `done` runs outside
  // the catch above: an exception leaving it would end the process.
  std::thread([done = std::move(done), url] {
    platform::set_thread_name(SERVER_POLL_THREAD);
    auto result = fetch_server_list(url);
    if (done) done(std::move(result));
  }).detach();
}

}  // namespace tarvsd
