#include "net/http_client.h"

#include <algorithm>
#include <mutex>

#include "core/names.h"
#include "core/text.h"
#include "net/ca_file.h"
#include "net/curl_api.h"
#include "net/deployment.h"
#include "net/url.h"
#include "platform/ca_store.h"
#include "platform/tls_trust.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace {

std::once_flag g_init_once;
std::string g_ca_bundle;  // read-only after init

// The CA file every request names instead of libcurl's own, worked out on the first
// request; empty to keep libcurl's.
const std::string& ca_file_instead(const CurlApi& api, CURL* curl) {
  static std::once_flag once;
  static std::string file;
  std::call_once(once, [&] {
    char* built_in = nullptr;
    if (api.easy_getinfo(curl, CURLINFO_CAINFO, &built_in) != CURLE_OK || !built_in) return;
    file = u8str(replacement_ca_file(u8path(built_in), platform::system_ca_files(), u8path(g_ca_bundle)));
  });
  return file;
}

struct Transfer {
  const std::function<bool(long, const std::map<std::string, std::string>&)>* on_headers = nullptr;
  const std::function<bool(const char*, std::size_t)>* on_data = nullptr;
  HttpResponse* response = nullptr;
  CURL* curl = nullptr;
  bool headers_delivered = false;
  bool aborted = false;
  bool follow_redirects = true;
  bool redirecting = false;  // the answer is a redirect we follow: its body is dropped
  // The no-progress time-out: the transfer ends when no byte arrived for this long.
  std::chrono::milliseconds idle_limit{0};
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t last_bytes = -1;
  bool stalled = false;
  std::string* body = nullptr;
  std::uint64_t max_body = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  std::stop_token stop;

  // Ready for the next answer (after a redirect).
  void restart() {
    headers_delivered = false;
    redirecting = false;
    received = 0;
    last_bytes = -1;
    last_progress = std::chrono::steady_clock::now();
    if (body) body->clear();
  }
};

bool is_redirect(long status) { return status >= 300 && status < 400; }

size_t header_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->response->headers.clear();  // a new answer (redirect or 100-continue) begins
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = ascii_lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    auto b = value.find_first_not_of(" \t");
    auto e = value.find_last_not_of(" \t\r\n");
    t->response->headers[name] = b == std::string::npos ? "" : value.substr(b, e - b + 1);
  }
  return size * n;
}

// `final`: the answer ends the request even when it is a redirect (one not taken).
bool deliver_headers(Transfer* t, bool final = false) {
  if (t->headers_delivered || t->redirecting) return true;
  curl_api().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response->status);
  if (!final && t->follow_redirects && is_redirect(t->response->status) && t->response->headers.count("location")) {
    t->redirecting = true;  // the caller sees the answer at its end, not this one
    return true;
  }
  t->headers_delivered = true;
  if (t->on_headers && !(*t->on_headers)(t->response->status, t->response->headers)) {
    t->aborted = true;
    return false;
  }
  return true;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (!deliver_headers(t)) return 0;
  // Counted here as well as announced: a server can send more than its header says.
  const std::uint64_t room = t->max_body - t->received;
  if (t->redirecting) {  // the body of a redirect is dropped, but not read for ever
    t->received += std::min<std::uint64_t>(len, room);
    t->too_large = len > room;
    return t->too_large ? 0 : len;
  }
  const std::size_t take = len > room ? static_cast<std::size_t>(room) : len;
  t->received += take;
  if (take > 0) {
    if (t->body) {
      t->body->append(data, take);
    } else if (t->on_data && !(*t->on_data)(data, take)) {
      t->aborted = true;
      return 0;
    }
  }
  if (take < len) {
    t->too_large = true;
    return 0;
  }
  return len;
}

// libcurl's own low-speed check averages over several seconds, so a stall right after a
// fast burst would be noticed late; this measures the time since the last byte exactly.
int progress_cb(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stop.stop_requested()) {
    t->aborted = true;
    return 1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (dlnow != t->last_bytes) {
    t->last_bytes = dlnow;
    t->last_progress = now;
    return 0;
  }
  if (now - t->last_progress > t->idle_limit) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

// What every request shares: the DNS cache and the TLS sessions, so a new connection to a
// host spoken to before skips the name lookup and resumes its TLS session.
CURLSH* shared_caches(const CurlApi& api) {
  static std::mutex locks[CURL_LOCK_DATA_LAST];
  static CURLSH* share = [&api] {
    CURLSH* s = api.share_init();
    if (!s) return s;
    using LockFn = void (*)(CURL*, curl_lock_data, curl_lock_access, void*);
    using UnlockFn = void (*)(CURL*, curl_lock_data, void*);
    const LockFn lock = [](CURL*, curl_lock_data data, curl_lock_access, void*) { locks[data].lock(); };
    const UnlockFn unlock = [](CURL*, curl_lock_data data, void*) { locks[data].unlock(); };
    api.share_setopt(s, CURLSHOPT_LOCKFUNC, lock);
    api.share_setopt(s, CURLSHOPT_UNLOCKFUNC, unlock);
    api.share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    api.share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return s;
  }();
  return share;
}

// Easy handles kept between requests, each with the connections it left open. Background
// jobs run on threads of their own, so a handle per thread would open a new connection
// (and negotiate TLS again) for every job; a request takes the handle that last spoke to
// its host instead, whatever thread it runs on. libcurl's shared connection cache would do
// the same but is not safe for threads that use it at once.
class HandlePool {
 public:
  CURL* take(const CurlApi& api, const std::string& origin) {
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Idle& h) { return h.origin == origin; });
      if (it == idle_.rend() && !idle_.empty()) it = idle_.rbegin();  // saves making one
      if (it != idle_.rend()) {
        CURL* h = it->handle;
        idle_.erase(std::next(it).base());
        return h;
      }
    }
    CURL* h = api.easy_init();
    if (h) share(api, h);
    return h;
  }

  // Back into the pool, cleared of everything the finished request pointed at.
  void give_back(const CurlApi& api, CURL* h, const std::string& origin) {
    api.easy_reset(h);  // keeps the open connections
    share(api, h);
    std::lock_guard lock(mutex_);
    idle_.push_back({h, origin});
    if (idle_.size() > MAX_IDLE) {
      api.easy_cleanup(idle_.front().handle);
      idle_.erase(idle_.begin());
    }
  }

 private:
  // As many as requests run at once in the launcher (the marketplace's pictures).
  static constexpr std::size_t MAX_IDLE = 8;
  struct Idle {
    CURL* handle;
    std::string origin;
  };
  static void share(const CurlApi& api, CURL* h) {
    if (CURLSH* s = shared_caches(api)) api.easy_setopt(h, CURLOPT_SHARE, s);
  }
  std::mutex mutex_;
  std::vector<Idle> idle_;  // the most recently returned last
};

HandlePool& handle_pool() {
  static auto* pool = new HandlePool;  // never destroyed: threads may still use it at exit
  return *pool;
}

// A handle for one request, back in the pool when the request is over.
class PooledHandle {
 public:
  PooledHandle(const CurlApi& api, std::string origin)
      : api_(api), origin_(std::move(origin)), handle_(handle_pool().take(api, origin_)) {}
  ~PooledHandle() {
    if (handle_) handle_pool().give_back(api_, handle_, origin_);
  }
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
  CURL* get() const { return handle_; }

 private:
  const CurlApi& api_;
  std::string origin_;
  CURL* handle_;
};

// Error texts never carry a query string or the backend token.
std::string clean_error(std::string text) {
  const std::string& token = deployment().TARVSD_TOKEN;
  if (!token.empty())
    for (auto pos = text.find(token); pos != std::string::npos; pos = text.find(token))
      text.replace(pos, token.size(), "<redacted>");
  return text;
}

bool carries_token(const HttpRequest& req) {
  const std::string& token = deployment().TARVSD_TOKEN;
  if (token.empty()) return false;
  if (req.url.find(token) != std::string::npos) return true;
  for (const auto& header : req.headers)
    if (header.second.find(token) != std::string::npos) return true;
  return false;
}

// A transfer that ended before any byte of an answer came back, on a connection kept from
// an earlier request or with the connection closed on it unanswered ("Empty reply"). Every
// request here is a GET, so sending it once more is safe.
bool died_before_answer(const CurlApi& api, CURL* curl, CURLcode rc, const Transfer& t) {
  if (rc == CURLE_OK || t.stalled || t.aborted || t.too_large || (t.stop.stop_possible() && t.stop.stop_requested()))
    return false;
  long connects = 1;
  long header_bytes = 1;
  api.easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
  api.easy_getinfo(curl, CURLINFO_HEADER_SIZE, &header_bytes);
  return header_bytes == 0 && (connects == 0 || rc == CURLE_GOT_NOTHING);
}

HttpResponse perform(const HttpRequest& req, Transfer& t) {
  http_global_init();
  HttpResponse resp;
  t.response = &resp;
  const CurlApi* loaded = nullptr;
  try {
    loaded = &curl_api();
  } catch (const std::exception& e) {
    resp.error = e.what();
    return resp;
  }
  const CurlApi& api = *loaded;
  auto parts = split_url(req.url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
    resp.error = "unsupported URL scheme: " + redact_url(req.url);
    return resp;
  }
  if (req.https_or_loopback && !is_allowed_url(req.url)) {
    resp.error = "refused: not https (plain http only to a loopback host): " + redact_url(req.url);
    return resp;
  }
  const RedirectRules rules{.https_or_loopback = req.https_or_loopback, .same_host = carries_token(req)};
  const PooledHandle handle(api, parts->scheme + "://" + parts->host + ":" + std::to_string(parts->port));
  CURL* curl = handle.get();
  if (!curl) {
    resp.error = "could not create an HTTP handle";
    return resp;
  }
  t.curl = curl;
  t.stop = req.stop;
  // The request's end: its own total limit, or the shared deadline when that comes first.
  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  const std::chrono::milliseconds total = req.total.count() > 0 ? req.total : req.timeout * HTTP_TOTAL_PER_TIMEOUT;
  const Clock::time_point end = req.deadline ? std::min(began + total, *req.deadline) : began + total;
  // Gives the next transfer what is left of the request's time; false when nothing is.
  auto arm = [&] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    return true;
  };
  char errbuf[CURL_ERROR_SIZE] = {0};
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are taken below, each checked before anything is sent to its target.
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  t.follow_redirects = req.follow_redirects;
  t.max_body = req.max_body;
  api.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                  static_cast<curl_off_t>(std::min<std::uint64_t>(req.max_body, INT64_MAX)));
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, req.timeout.count())));
  t.idle_limit = std::chrono::milliseconds(std::max<long long>(1, req.timeout.count()));
  t.last_progress = std::chrono::steady_clock::now();
  api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_cb);
  api.easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  if (platform::tls_uses_native_store()) {
    // libcurl's own CA file path means nothing on a player's PC: trust Windows' store.
    // Revocation is checked where its servers answer: an antivirus's HTTPS scanning or a
    // company proxy whose revocation servers cannot be reached would fail every request.
    api.easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
  } else {
    // libcurl reads the CA file where the system it was built for keeps it; on another one
    // (the portable Linux package) the file is elsewhere or missing. The launcher's own
    // bundle stands in only where the system has none: never beside the system's.
    if (const std::string& ca = ca_file_instead(api, curl); !ca.empty())
      api.easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  }
  if (req.buffer_size > 0) api.easy_setopt(curl, CURLOPT_BUFFERSIZE, req.buffer_size);

  struct curl_slist* list = nullptr;
  bool own_agent = false;
  bool ranged = false;
  for (const auto& [name, value] : req.headers) {
    const std::string lower = ascii_lower(name);
    if (lower == "user-agent") own_agent = true;
    if (lower == "range") ranged = true;
    list = api.slist_append(list, (name + ": " + value).c_str());
  }
  if (!own_agent) api.easy_setopt(curl, CURLOPT_USERAGENT, DEFAULT_USER_AGENT);
  if (req.accept_compressed && !ranged) {
    api.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
  } else {
    // A range of a compressed answer would count bytes of the compressed form.
    list = api.slist_append(list, "Accept-Encoding: identity");
    api.easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_cb);
  api.easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  std::string url = req.url;
  std::string refused;
  CURLcode rc = CURLE_OK;
  bool overdue = false;
  for (int redirects = 0;; ++redirects) {
    api.easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (!arm()) {
      overdue = true;
      break;
    }
    rc = api.easy_perform(curl);
    if (died_before_answer(api, curl, rc, t) && arm()) {
      // Nothing was answered (a kept connection the server closed as it was taken, or a
      // connection closed unanswered): the request goes once more on a new connection.
      api.easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
      t.restart();
      rc = api.easy_perform(curl);
      api.easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
    }
    api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
    char* next = nullptr;
    if (rc == CURLE_OK && req.follow_redirects && is_redirect(resp.status))
      api.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
    if (!next) break;
    const std::string target = next;
    refused = redirects == HTTP_MAX_REDIRECTS ? "too many redirects" : redirect_refusal(url, target, rules);
    if (!refused.empty()) break;
    url = target;
    t.restart();
  }
  // libcurl's own total time-out, set to the request's end: it fired at that end (its clock
  // counts whole milliseconds, so up to one early by ours).
  if (rc == CURLE_OPERATION_TIMEDOUT && !t.stalled && Clock::now() + std::chrono::milliseconds(5) >= end)
    overdue = true;
  if (rc == CURLE_OK && !overdue && refused.empty() && !t.headers_delivered) {
    t.redirecting = false;
    deliver_headers(&t, true);  // an empty body, or a redirect that is not taken
  }
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  api.slist_free_all(list);
  resp.too_large = t.too_large || rc == CURLE_FILESIZE_EXCEEDED;
  const auto allowed = std::chrono::duration_cast<std::chrono::milliseconds>(end - began).count();
  if (overdue && allowed <= 0) resp.error = "timed out: the deadline had passed before the request";
  else if (overdue) resp.error = "timed out: not complete within " + std::to_string(allowed) + " ms";
  else if (t.stalled) resp.error = "timed out: no data for " + std::to_string(req.timeout.count()) + " ms";
  else if (!refused.empty()) resp.error = refused;
  else if (t.aborted) resp.error = "aborted";
  else if (resp.too_large) resp.error = "response body too large";
  else if (rc != CURLE_OK) resp.error = clean_error(errbuf[0] ? errbuf : api.easy_strerror(rc));
  return resp;
}

}  // namespace

void http_global_init(const std::filesystem::path& ca_bundle) {
  // libcurl itself is set up when it is loaded, with the first request (net/curl_api.h).
  std::call_once(g_init_once, [&] {
    std::error_code ec;
    if (!ca_bundle.empty() && std::filesystem::is_regular_file(ca_bundle, ec)) g_ca_bundle = u8str(ca_bundle);
  });
}

std::string HttpResponse::describe() const {
  if (!error.empty()) return error;
  if (status < 200 || status >= 300) return "HTTP Error " + std::to_string(status);
  return "ok";
}

HttpResponse http_get(const HttpRequest& request) {
  Transfer t;
  std::string body;
  t.body = &body;
  t.max_body = request.max_body;
  HttpResponse r = perform(request, t);
  r.body = std::move(body);
  return r;
}

HttpResponse http_get_stream(const HttpRequest& request,
                             const std::function<bool(long, const std::map<std::string, std::string>&)>& on_headers,
                             const std::function<bool(const char*, std::size_t)>& on_data) {
  Transfer t;
  t.on_headers = &on_headers;
  t.on_data = &on_data;
  return perform(request, t);
}

}  // namespace tarvsd
