/*
 * Takes URLs apart by searching for delimiters, without validating the pieces, and builds the
 * encoded text that goes into them. Both encoders share one set of characters that pass unchanged
 * and one percent writer, so they differ just in how they treat a blank and a slash.
 */
#include "core/url.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"

namespace tarvsd {
namespace {

bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

void percent(std::string& out, unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  out += '%';
  // The unsigned byte keeps both indexes within 0 to 15: 0x2F splits into 2 and 15 and gives
  // "%2F".
  out += hex[c >> 4];
  out += hex[c & 15];
}

}  // namespace

std::optional<UrlParts> split_url(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts p;
  p.scheme = ascii_lower(std::string(url.substr(0, colon)));
  auto after = url.substr(colon + 3);
  auto end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  p.rest = end == std::string_view::npos ? "" : std::string(after.substr(end));
  // The last '@' counts, so for "a@b@host:80" the whole "a@b" is dropped and "host:80" remains.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    p.host = ascii_lower(std::string(authority.substr(1, close - 1)));
  } else {
    p.host = ascii_lower(std::string(authority.substr(0, authority.find(':'))));
  }
  return p;
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string form_encode(const Query& query) {
  std::string out;
  for (const auto& [k, v] : query) {
    // Every pair writes at least its '=', so an empty output means that this is the first pair,
    // even with an empty key.
    if (!out.empty()) out += '&';
    for (const std::string* s : {&k, &v}) {
      for (unsigned char c : *s) {
        if (unreserved(c)) out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else percent(out, c);
      }
      if (s == &k) out += '=';
    }
  }
  return out;
}

std::string quote_path(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if (unreserved(c) || c == '/') out += static_cast<char>(c);
    else percent(out, c);
  }
  return out;
}

std::string redact_url(std::string_view url) {
  auto cut = url.find_first_of("?#");
  if (cut == std::string_view::npos) return std::string(url);
  // When '#' comes first, a later '?' belongs to the fragment: "/a#b?c" becomes "/a".
  return std::string(url.substr(0, cut)) + (url[cut] == '?' ? "?<redacted>" : "");
}

}  // namespace tarvsd
