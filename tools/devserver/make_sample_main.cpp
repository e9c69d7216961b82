// Builds a data folder for the stand-in backend: the module source under the three source
// paths, a mirror copy, a shader pack, the marketplace's items and pictures, the launcher
// manifest (optionally offering a new launcher executable), a Native patch release, and a
// deployment.json that points the launcher there; with --native, a sandbox game's Native
// troops.txt and scripts.txt for the armor pass to dress; with --profiles, a game
// profiles.dat with two multiplayer profiles whose favourites lack the official servers.
//   tarvsd-devserver-sample --out DIR [--port 8765] [--version 5] [--filler-mb 2] [--native DIR]
//                           [--profiles FILE] [--launcher-version 34] [--launcher-exe PATH]
//                           [--patch-version 1]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "character_routes.h"
#include "core/names.h"
#include "market_sample.h"
#include "native_sample.h"
#include "net/download.h"
#include "presence_routes.h"
#include "sample_module.h"
#include "support/profiles_builder.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace tarvsd::devserver;
  std::string out, port = "8765", version = "5", filler = "2", patch_version = "1", launcher_exe, native, profiles;
  std::string launcher_version = std::to_string(tarvsd::LAUNCHER_VERSION);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--out") out = argv[i + 1];
    else if (key == "--port") port = argv[i + 1];
    else if (key == "--version") version = argv[i + 1];
    else if (key == "--filler-mb") filler = argv[i + 1];
    else if (key == "--launcher-version") launcher_version = argv[i + 1];
    else if (key == "--launcher-exe") launcher_exe = argv[i + 1];
    else if (key == "--patch-version") patch_version = argv[i + 1];
    else if (key == "--native") native = argv[i + 1];
    else if (key == "--profiles") profiles = argv[i + 1];
  }
  if (out.empty()) {
    std::fprintf(
        stderr,
        "usage: tarvsd-devserver-sample --out DIR [--port 8765] [--version 5] [--filler-mb 2]\n"
        "       [--native DIR] [--profiles FILE] [--launcher-version 34] [--launcher-exe PATH] [--patch-version 1]\n");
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

    // The launcher manifest sits beside the first two module sources; a new launcher is
    // offered only when its version is above this build's.
    write_launcher_manifests({root / "media/launcher-dev", root / "b/media/launcher-dev"},
                             {base + "/media/launcher-dev", base + "/b/media/launcher-dev"},
                             std::atoll(launcher_version.c_str()), launcher_exe, base + "/download.txt");
    std::ofstream(root / "download.txt", std::ios::binary | std::ios::trunc)
        << "The stand-in download page of the launcher.\n";
    write_patch_release(root / "media/launcher", base + "/media/launcher", std::atoll(patch_version.c_str()));

    write_presence_sample(root);
    const nlohmann::json deployment = {
        {"CLIENT_ID", "1000000000000000001"},
        {"DEV_LAUNCHER_MANIFEST_URLS",
         {base + "/media/launcher-dev/manifest.json", base + "/b/media/launcher-dev/manifest.json",
          "http://localhost:" + port + "/media/launcher-dev/manifest.json"}},
        {"PATCH_MANIFEST_URL", base + "/media/launcher/manifest.json"},
        {"DEV_MODULE_SOURCES",
         {base + "/media/launcher-dev", base + "/b/media/launcher-dev",
          "http://localhost:" + port + "/media/launcher-dev"}},
        {"DEV_MODULE_MIRROR_MANIFEST", base + "/mirror/manifest_module.json"},
        {"DEV_MODULE_MIRROR_ZIP", base + "/mirror/TarveshDrovane.zip"},
        {"TARVSD_BACKEND_URL", base + "/api"},
        {"TARVSD_TOKEN", write_sample_characters(root)}};
    std::ofstream(root / "deployment.json", std::ios::binary | std::ios::trunc) << deployment.dump(2) << "\n";
    if (!native.empty()) write_sample_native(native);
    if (!profiles.empty()) {
      // Two profiles, each with a friend's server among its favourites: a profile without
      // any favourite cannot be told apart from the rest of the file, so Play would skip it.
      using tarvsd::test::Rec;
      tarvsd::test::Profile aldric, brena;
      aldric.name = "Sir_Aldric";
      aldric.recs = {Rec{}};
      brena.name = "Brena";
      brena.recs = {Rec{}, Rec{}};
      brena.recs[0].port = 7300;
      brena.recs[0].sname = "Duel Yard";
      brena.recs[1].ip = "192.0.2.44";
      const fs::path file = profiles;
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary | std::ios::trunc) << tarvsd::test::profiles_file({aldric, brena});
    }
    std::printf("sample data (module v%lld, launcher v%s%s, patch v%s) written to %s\n", v, launcher_version.c_str(),
                launcher_exe.empty() ? "" : " with its executable", patch_version.c_str(), out.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
