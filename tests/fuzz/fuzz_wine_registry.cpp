// A Wine prefix's user.reg, in which Play sets the module of the game's next start. Whatever
// the file holds, the value lands in it once, the file's head stays, and setting it again
// changes nothing.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "game/wine_registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  const std::string text(reinterpret_cast<const char*>(data), size);
  wine_reg_escape(text, "\"\"");
  std::string once;
  try {
    once = wine_reg_set_string(text, "Software\\MountAndBladeWarbandKeys", "last_module_warband", "Tarvesh Drovane",
                               1700000000);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  FUZZ_CHECK(once.starts_with("WINE REGISTRY Version 2"));
  FUZZ_CHECK(once.find("\"last_module_warband\"=\"Tarvesh Drovane\"\n") != std::string::npos);
  FUZZ_CHECK(wine_reg_set_string(once, "Software\\MountAndBladeWarbandKeys", "last_module_warband", "Tarvesh Drovane",
                                 1700000000) == once);
  return 0;
}
