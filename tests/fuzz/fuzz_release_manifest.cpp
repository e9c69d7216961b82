// Release manifests as the backend serves them: the fingerprint test reads one file of the
// game folder that the manifest names, never one outside it.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/file_io.h"
#include "core/json_parse.h"
#include "fuzz_check.h"
#include "net/download.h"
#include "patch/release_manifest.h"
#include "platform/environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvsd;
  namespace fs = std::filesystem;
  // A game folder with one file, beside a file the manifest must never reach.
  static const fs::path root = platform::make_private_temp_dir("tarvsd-fuzz-game-");
  static const fs::path game = [] {
    fs::create_directories(root / "game" / "Data");
    write_file_atomically(root / "game" / "Data" / "font_data.xml", "<fonts/>");
    write_file_atomically(root / "outside.txt", "outside");
    return root / "game";
  }();

  const std::string_view d(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_json(d, "fuzz input");
  if (!parsed || !parsed->is_object()) return 0;
  const Json& manifest = *parsed;
  // The one file it may match holds "<fonts/>"; "outside" must never count.
  static const std::string outside_digest = sha256_file(root / "outside.txt");
  if (installed_patch_matches(game, manifest))
    FUZZ_CHECK(manifest["sentinel"]["sha256"].get<std::string>() != outside_digest);
  static_cast<void>(patch_state(game));
  return 0;
}
