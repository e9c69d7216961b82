// Steam's library files: libraryfolders.vdf (library folders) and the game's app manifest
// (its install folder name).
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "game/warband_discovery.h"
#include "platform/utf8_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& folder : parse_library_folders(text)) {
    FUZZ_CHECK(!folder.empty());
    path_key(normalize_path(u8path(folder)));
  }
  if (auto dir = app_manifest_installdir(text)) FUZZ_CHECK(!dir->empty() && dir->find('"') == std::string::npos);
  return 0;
}
