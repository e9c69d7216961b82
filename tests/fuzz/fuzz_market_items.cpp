// The backend's public item list: whatever it answers, only http and https pictures are
// ever fetched, and every tile has a name and a tab.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "market/market_items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  static const bool once = (fuzz::use_private_log_folder(), true);
  (void)once;
  const std::string_view d(reinterpret_cast<const char*>(data), size);
  if (auto items = parse_items(d, "https://backend.example")) {
    for (const MarketItem& item : *items) {
      FUZZ_CHECK(!item.category.empty() && !item.name.empty());
      const std::string& url = item.picture_url;
      FUZZ_CHECK(url.empty() || url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
    }
  }
  const std::string url = picture_url(d, "https://backend.example");
  FUZZ_CHECK(url.empty() || url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
  return 0;
}
