/*
 * Decides whether an address may go to a browser, refusing at the first rule that fails: forbidden
 * bytes, then the scheme, then a missing host.
 */
#include "platform/shell.h"

namespace tarvsd::platform {

bool is_web_address(std::string_view url) {
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    // A double quote would end the argument that carries the address to the opener.
    if (b <= 0x20 || b == 0x7f || c == '\\' || c == '"') return false;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "http" && scheme != "https") return false;
  if (url.substr(colon, 3) != "://") return false;
  const std::string_view rest = url.substr(colon + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::string_view host =
      authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  return !host.empty() && host.front() != ':';
}

}  // namespace tarvsd::platform
