// The backend's public item list: whatever it answers, only http and https pictures are
// ever fetched, and every tile has a name and a tab.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "market/market_items.h"

namespace {

// Schemes are case-blind ("Http://" is http).
bool fetchable(const std::string& url) {
  std::string head = url.substr(0, 8);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  static const bool once = (fuzz::use_private_log_folder(), true);
  (void)once;
  const std::string_view d(reinterpret_cast<const char*>(data), size);
  if (auto items = parse_items(d, "https://backend.example")) {
    for (const MarketItem& item : *items) {
      FUZZ_CHECK(!item.category.empty() && !item.name.empty());
      FUZZ_CHECK(item.picture_url.empty() || fetchable(item.picture_url));
    }
  }
  const std::string url = picture_url(d, "https://backend.example");
  FUZZ_CHECK(url.empty() || fetchable(url));
  return 0;
}
