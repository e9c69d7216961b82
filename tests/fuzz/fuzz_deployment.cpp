// deployment.json beside the executable: whatever it holds, the settings of the run keep
// https URLs (plain http for loopback only) and a well-formed token.
#include <cstdint>
#include <string>

#include "net/deployment.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  static const Deployment defaults = Deployment::build_defaults();
  const Deployment d = apply_deployment_text(defaults, std::string(reinterpret_cast<const char*>(data), size));
  for (const std::string* url : {&d.WEBSITE_URL, &d.TARVSD_BACKEND_URL, &d.PATCH_MANIFEST_URL,
                                 &d.DEV_MODULE_MIRROR_MANIFEST, &d.DEV_MODULE_MIRROR_ZIP})
    FUZZ_CHECK(is_allowed_url(*url));
  for (const auto* list : {&d.DEV_LAUNCHER_MANIFEST_URLS, &d.DEV_MODULE_SOURCES})
    for (const std::string& url : *list) FUZZ_CHECK(is_allowed_url(url));
  FUZZ_CHECK(d.TARVSD_TOKEN.empty() || d.TARVSD_TOKEN.size() == 64);
  FUZZ_CHECK(d.TARVSD_FAV_IP.size() >= 7 && d.TARVSD_FAV_IP.size() <= 15);
  d.backend_host();
  return 0;
}
