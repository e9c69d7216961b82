#include "core/startup.h"

#include <Magick++.h>

#include "core/app_environment.h"
#include "core/deployment.h"
#include "core/http_client.h"
#include "core/names.h"

namespace tarvsd {

namespace fs = std::filesystem;

fs::path find_ca_bundle() {
  const auto env = app_environment();
  for (const auto& dir : {env.asset_root / "assets", env.launcher_dir / "bundled_assets", env.asset_root}) {
    std::error_code ec;
    auto p = dir / "cacert.pem";
    if (fs::is_regular_file(p, ec)) return p;
  }
  return {};
}

StartupResult prepare_run(const fs::path& executable) {
  const fs::path launcher_dir = executable.parent_path();
#ifdef TARVSD_PACKAGED
  set_app_environment(AppEnvironment::packaged(launcher_dir));
#else
  set_app_environment(AppEnvironment::development(launcher_dir));
#endif
  set_deployment(apply_deployment_file(Deployment::build_defaults(), launcher_dir / DEPLOYMENT_FILE));
  http_global_init(find_ca_bundle());
  try {
    Magick::InitializeMagick(executable.string().c_str());
    Magick::Image probe(Magick::Geometry(1, 1), Magick::Color("black"));
  } catch (const std::exception& e) {
    return {false, std::string("Missing dependency: ImageMagick (Magick++) is not usable: ") + e.what()};
  }
  app_environment().user_config_dir();  // created now in packaged mode
  return {};
}

}  // namespace tarvsd
