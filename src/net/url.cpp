/*
 * Decides which URLs and redirects are taken, and builds encoded and redacted URL text. The checks
 * rest on split_url, which lets libcurl parse the text and then puts scheme, host and port into
 * one comparable form; is_allowed_url and redirect_refusal compare those parts and not the raw
 * string. A URL that cannot be parsed is refused by both. The encoders and redact_url work on the
 * bytes alone and need no libcurl.
 */
#include "net/url.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/text.h"
#include "net/curl_api.h"

namespace tarvsd {
namespace {

// ASCII only: the window toolkit sets the process's locale from the environment, and a
// single-byte locale would take some bytes above 127 for letters.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// `c` is unsigned so that both indexes stay within 0 to 15: byte 0xC3 gives 12 and 3, written
// "%C3".
void percent(std::string& out, unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

}  // namespace

std::optional<UrlParts> split_url(std::string_view url) {
  const CurlApi* loaded = nullptr;
  try {
    loaded = &curl_api();
  } catch (const std::exception&) {
    return std::nullopt;  // without the parser no URL is taken
  }
  const CurlApi& api = *loaded;
  std::unique_ptr<CURLU, decltype(api.url_cleanup)> handle(api.url(), api.url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(url);
  // The flag lets schemes libcurl does not support through the parser, so the scheme of a result
  // still has to be checked by the caller.
  if (api.url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
    char* value = nullptr;
    if (api.url_get(handle.get(), which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    api.free(value);
    return out;
  };
  UrlParts p;
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  p.scheme = ascii_lower(*scheme);
  p.host = ascii_lower(*host);
  // libcurl gives an IPv6 host in brackets; is_loopback_host compares with the bare "::1".
  if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']') p.host = p.host.substr(1, p.host.size() - 2);
  if (auto user = part(CURLUPART_USER)) {
    p.userinfo = *user;
    if (auto password = part(CURLUPART_PASSWORD)) p.userinfo += ":" + *password;
  }
  // With the default filled in, an https URL without a port and one with ":443" compare as equal
  // in redirect_refusal.
  if (auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT)) p.port = std::atoi(port->c_str());
  p.rest = part(CURLUPART_PATH).value_or("/");
  if (auto query = part(CURLUPART_QUERY)) p.rest += "?" + *query;
  if (auto fragment = part(CURLUPART_FRAGMENT)) p.rest += "#" + *fragment;
  return p;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  // Dotted decimal, four parts of 0..255, the first 127.
  int parts = 0;
  std::size_t i = 0;
  int first = -1;
  // `<=` gives a trailing dot, or an empty host, an empty last part, which is refused. "127.1"
  // ends the loop with two parts and is not accepted either.
  while (i <= host.size()) {
    std::size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view digits = host.substr(i, end - i);
    if (digits.empty() || digits.size() > 3) return false;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    i = end + 1;
  }
  return parts == 4 && first == 127;
}

bool is_allowed_url(std::string_view url) {
  auto parts = split_url(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && is_loopback_host(parts->host);
}

std::string redirect_refusal(std::string_view from, std::string_view to, const RedirectRules& rules) {
  const auto a = split_url(from);
  const auto b = split_url(to);
  const std::string where = ": " + redact_url(to);
  if (!a || !b || (b->scheme != "http" && b->scheme != "https")) return "redirect refused: not http or https" + where;
  if (a->scheme == "https" && b->scheme == "http") return "redirect refused: from https to plain http" + where;
  if (rules.https_or_loopback && !is_allowed_url(to))
    return "redirect refused: not https (plain http only to a loopback host)" + where;
  // Ports count too: a redirect from http to https on the same host changes the default port from
  // 80 to 443 and is refused.
  if (rules.same_host && (a->host != b->host || a->port != b->port))
    return "redirect refused: a request with the backend token stays on its host" + where;
  return {};
}

std::string form_encode(const Query& query) {
  std::string out;
  for (const auto& [k, v] : query) {
    // The "=" is written even for an empty key, so `out` is non-empty after the first pair and "&"
    // goes between pairs only. The pair "a b", "c&d" gives "a+b=c%26d".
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

// Expects a path that is not encoded yet: "%20" would become "%2520".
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
  // A cut at "?" leaves a marker; a fragment alone is dropped without one.
  return std::string(url.substr(0, cut)) + (url[cut] == '?' ? "?<redacted>" : "");
}

}  // namespace tarvsd
