// Builds a data folder for the stand-in backend: the module source under the three source
// paths, a mirror copy, a shader pack, the marketplace's items and pictures, and a
// deployment.json that points the launcher there.
//   tarvsd-devserver-sample --out DIR [--port 8765] [--version 5] [--filler-mb 2]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "character_routes.h"
#include "market_sample.h"
#include "patch/download.h"
#include "presence_routes.h"
#include "sample_module.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace tarvsd::devserver;
  std::string out, port = "8765", version = "5", filler = "2";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--out") out = argv[i + 1];
    else if (key == "--port") port = argv[i + 1];
    else if (key == "--version") version = argv[i + 1];
    else if (key == "--filler-mb") filler = argv[i + 1];
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: tarvsd-devserver-sample --out DIR [--port 8765] [--version 5] [--filler-mb 2]\n");
    return 2;
  }
  try {
    const fs::path root = out;
    const std::string base = "http://127.0.0.1:" + port;
    const long long v = std::atoll(version.c_str());

    write_zip(root / "shaders" / "tarvsd_shaders.zip",
              {{"d3d9.dll", "stand-in shader loader\n"},
               {"ReShade.ini", "[GENERAL]\nEffectSearchPaths=.\\reshade-shaders\\Shaders\n"},
               {"reshade-shaders/", ""},
               {"reshade-shaders/Shaders/Bloom.fx", "// stand-in effect\n"}});
    const fs::path pack = root / "shaders" / "tarvsd_shaders.zip";
    const nlohmann::json reshade = {{"url", base + "/shaders/tarvsd_shaders.zip"},
                                    {"sha256", tarvsd::sha256_file(pack)},
                                    {"size", fs::file_size(pack)}};
    const auto files = sample_module_files(v, static_cast<std::size_t>(std::atof(filler.c_str()) * 1e6));
    for (const char* source : {"media/launcher-dev", "b/media/launcher-dev"})
      write_module_source(root / source, files, v, "TarveshDrovane.zip", reshade);
    write_module_source(root / "mirror", files, v, "TarveshDrovane.zip", reshade);
    write_market_sample(root, base);

    write_presence_sample(root);
    const nlohmann::json deployment = {{"CLIENT_ID", "1000000000000000001"},
                                       {"DEV_MODULE_SOURCES",
                                        {base + "/media/launcher-dev", base + "/b/media/launcher-dev",
                                         "http://localhost:" + port + "/media/launcher-dev"}},
                                       {"DEV_MODULE_MIRROR_MANIFEST", base + "/mirror/manifest_module.json"},
                                       {"DEV_MODULE_MIRROR_ZIP", base + "/mirror/TarveshDrovane.zip"},
                                       {"TARVSD_BACKEND_URL", base + "/api"},
                                       {"TARVSD_TOKEN", write_sample_characters(root)}};
    std::ofstream(root / "deployment.json", std::ios::binary | std::ios::trunc) << deployment.dump(2) << "\n";
    std::printf("sample data (module v%lld) written to %s\n", v, out.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
