#pragma once
// Start-up steps that come before the window: the environment of the run, the deployment
// settings and the HTTP defaults. The image library starts on first use (art/image_library.h).
#include <filesystem>
#include <span>
#include <string>

#include "core/embedded_assets.h"

namespace tarvsd {

struct StartupResult {
  bool ok = true;
  std::string message;  // one line naming what is missing when !ok
};

// `executable` is the launcher program's own path; deployment.json is read beside it.
// Development mode: assets are found beside the build.
StartupResult prepare_run(const std::filesystem::path& executable);
// Packaged mode: `assets` are unpacked into a new private folder of this run, which becomes
// the asset root and the launcher folder.
StartupResult prepare_packaged_run(const std::filesystem::path& executable, std::span<const EmbeddedFile> assets);
// Removes the private folder of a packaged run; nothing else is kept only for the run.
void end_run();
// Removes the unpack folders in `temp_dir` of packaged runs whose process has ended: only
// folders of the current user that hold the launcher's mark.
void remove_unpack_leftovers(const std::filesystem::path& temp_dir);

// The launcher's CA certificate bundle, cacert.pem, among its assets or else beside the
// program; empty when there is none.
std::filesystem::path find_ca_bundle();

}  // namespace tarvsd
