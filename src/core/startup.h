#pragma once
// Start-up steps that come before the window: the environment of the run, the deployment
// settings, the HTTP defaults and the check for the image library.
#include <filesystem>
#include <string>

namespace tarvsd {

struct StartupResult {
  bool ok = true;
  std::string message;  // one line naming what is missing when !ok
};

// `executable` is the launcher program's own path.
StartupResult prepare_run(const std::filesystem::path& executable);

// The launcher's CA certificate bundle among its assets, or empty.
std::filesystem::path find_ca_bundle();

}  // namespace tarvsd
