#pragma once
// The launcher's HTTP client (libcurl). Process-wide defaults: User-Agent
// "TarvsDrovaneLauncher" unless a request sets its own, TLS verified against the system
// store plus the launcher's CA bundle when one was found, only http and https (also for
// redirects). A request's time-out means "no progress for that long": connecting, or no
// bytes arriving; a slow but steady transfer never fails on it. Callable from any thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarvsd {

// Sets the defaults once, before any other thread starts. `ca_bundle` may be empty or
// unreadable: the system store alone is used then.
void http_global_init(const std::filesystem::path& ca_bundle = {});

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{30000};
  bool follow_redirects = true;
  // Largest body http_get keeps in memory; a larger one is an error.
  std::size_t max_body = 64u << 20;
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
  std::string error;  // empty on a complete transfer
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
