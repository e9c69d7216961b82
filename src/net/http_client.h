#pragma once
// The launcher's HTTP client (libcurl). Process-wide defaults: User-Agent
// "TarvsDrovaneLauncher" unless a request sets its own, TLS verified against the system
// store plus the launcher's CA bundle when one was found, only http and https. Redirects are
// followed here, one at a time, each checked before it is taken: never from https down to
// http, and a request that carries the backend token never leaves its host and port. A
// request's time-out means "no progress for that long": connecting, or no bytes arriving; a
// slow but steady transfer never fails on it. Besides it every request has a total limit,
// so a source that trickles a byte now and then cannot hold it either. Callable from any
// thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarvsd {

// The usual bound of an answer held in memory (manifests, lists, JSON answers).
inline constexpr std::uint64_t HTTP_MAX_BODY = 16u << 20;
inline constexpr int HTTP_MAX_REDIRECTS = 10;
// A request's total limit, unless it sets its own: this many times its time-out.
inline constexpr int HTTP_TOTAL_PER_TIMEOUT = 4;

// Sets the defaults once, before any other thread starts. `ca_bundle` may be empty or
// unreadable: the system store alone is used then.
void http_global_init(const std::filesystem::path& ca_bundle = {});

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{30000};
  // The most the whole request may take, from connecting to its last byte, redirects
  // included, however steadily the bytes come. 0: HTTP_TOTAL_PER_TIMEOUT times `timeout`.
  std::chrono::milliseconds total{0};
  // An end shared with other requests (the network wait of one Play click): the request
  // ends by then at the latest, and one made after it fails at once.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  bool follow_redirects = true;
  // The most body bytes a request takes, counted as they arrive (a length the server
  // announces above it is refused at once, but the header can lie). A longer body is cut
  // there: what came before it is kept or streamed, and the request fails with `too_large`.
  std::uint64_t max_body = HTTP_MAX_BODY;
  // For what the launcher writes into the game folder: the URL and every redirect must be
  // https, or plain http to a loopback host.
  bool https_or_loopback = false;
  // Receive buffer of the transfer; 0 keeps libcurl's default (16 KiB).
  long buffer_size = 0;
  // Accept a compressed answer and decode it. false, and every request with a Range header,
  // asks for the identity encoding and keeps the bytes as sent, so that byte offsets are
  // offsets in the file.
  bool accept_compressed = true;
  // Once a stop is requested the transfer ends within about a second (also while it
  // connects or waits for bytes), with the error "aborted".
  std::stop_token stop{};
};

struct HttpResponse {
  long status = 0;                             // 0 when no answer arrived
  std::map<std::string, std::string> headers;  // names in lower case, of the final answer
  std::string body;
  std::string error;       // empty on a complete transfer
  bool too_large = false;  // the body ran past the request's max_body
  bool ok() const { return error.empty() && status >= 200 && status < 300; }
  // "HTTP Error 404" for an error status, the transport error otherwise.
  std::string describe() const;
};

// Fetches a whole body.
HttpResponse http_get(const HttpRequest& request);

// Streams a body: `on_headers` runs once with the final status and headers before any data
// (return false to stop), `on_data` for every block as it arrives (return false to stop).
// The returned response has no body. A stop by a callback is reported as the error "aborted".
HttpResponse http_get_stream(
    const HttpRequest& request,
    const std::function<bool(long status, const std::map<std::string, std::string>& headers)>& on_headers,
    const std::function<bool(const char* data, std::size_t size)>& on_data);

}  // namespace tarvsd
