#pragma once
// Small URL helpers: splitting, query encoding, percent-encoding of paths, and the
// redacted form used wherever a URL reaches a log line, a trace or an error text.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvsd {

struct UrlParts {
  std::string scheme;    // lower case
  std::string userinfo;  // "user" or "user:password"; empty when absent
  std::string host;      // lower case, without brackets or port
  int port = 0;          // the explicit port, else the scheme's default (0 when unknown)
  std::string rest;      // from the path on
};
// Parsed by libcurl's URL API, so odd forms (user@host, [v6]:port, percent-encoding) are
// read as a real client would. Nothing for text that is not an absolute URL with a host.
std::optional<UrlParts> split_url(std::string_view url);
// `localhost`, `::1` or a numeric IPv4 address in 127.0.0.0/8; not a name that merely
// begins with "127.".
bool is_loopback_host(std::string_view host);

// An https URL, or an http URL whose host is a loopback address.
bool is_allowed_url(std::string_view url);

// What a redirect may do besides staying on http or https and never going from https down to
// plain http. `https_or_loopback`: the target is https, or http to a loopback host.
// `same_host`: the target keeps the host and port (a request that carries the backend token).
struct RedirectRules {
  bool https_or_loopback = false;
  bool same_host = false;
};
// Empty when the redirect from `from` to `to` may be taken; else why not, for an error text.
std::string redirect_refusal(std::string_view from, std::string_view to, const RedirectRules& rules);

using Query = std::vector<std::pair<std::string, std::string>>;
// application/x-www-form-urlencoded in the given order (blank as "+").
std::string form_encode(const Query& query);
// Percent-encodes a relative path for a URL, keeping "/" (a blank becomes "%20").
std::string quote_path(std::string_view path);

// The URL without its query string and fragment, for logs and error texts: query strings
// can carry the backend token.
std::string redact_url(std::string_view url);

}  // namespace tarvsd
