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
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets or port
  std::string rest;    // from the path on
};
std::optional<UrlParts> split_url(std::string_view url);
bool is_loopback_host(std::string_view host);

using Query = std::vector<std::pair<std::string, std::string>>;
// application/x-www-form-urlencoded in the given order (blank as "+").
std::string form_encode(const Query& query);
// Percent-encodes a relative path for a URL, keeping "/" (a blank becomes "%20").
std::string quote_path(std::string_view path);

// The URL without its query string and fragment, for logs and error texts: query strings
// can carry the backend token.
std::string redact_url(std::string_view url);

}  // namespace tarvsd
