// The module manifest as a source serves it: the JSON body and the readers of its numbers
// and of the delta files' paths and sizes.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/json_parse.h"
#include "core/safe_path.h"
#include "fuzz_check.h"
#include "module/module_channel.h"
#include "platform/utf8_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const auto parsed = parse_json<Manifest>(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz input");
  if (!parsed || !parsed->is_object()) return 0;
  const Manifest& man = *parsed;
  for (const char* key : {"module_version", "size"}) {
    try {
      manifest_int(man, key);
    } catch (const std::invalid_argument&) {
    }
  }
  manifest_size(man, "size");
  const auto delta = man.find("delta_files");
  if (delta == man.end() || !delta->is_object()) return 0;
  const std::filesystem::path root = "/fuzz/Modules/Tarvesh Drovane";
  for (auto it = delta->begin(); it != delta->end(); ++it) {
    if (auto path = safe_join(root, it.key())) {
      const std::string inside = u8str(path->lexically_normal());
      FUZZ_CHECK(inside.rfind(u8str(root) + "/", 0) == 0);
    }
    manifest_size(*it, "size");
  }
  return 0;
}
