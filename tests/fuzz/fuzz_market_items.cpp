// The backend's public item list: whatever it answers, only http and https pictures are
// ever fetched, and every tile has a tab.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "market/market_items.h"

namespace {

// The scheme is what stands before the first colon, case-blind ("Http://" is http, and
// "https:/host" is an https URL to libcurl too).
bool fetchable(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const std::string_view d(reinterpret_cast<const char*>(data), size);
  if (auto items = parse_items(d, "https://backend.example")) {
    for (const MarketItem& item : *items) {
      FUZZ_CHECK(!item.category.empty());  // a name given as "" is shown as given
      FUZZ_CHECK(item.picture_url.empty() || fetchable(item.picture_url));
    }
  }
  const std::string url = picture_url(d, "https://backend.example");
  FUZZ_CHECK(url.empty() || fetchable(url));
  return 0;
}
