#pragma once
// Deployment settings: values a build carries and the user never edits. Build-time
// defaults come from CMake; a read-only deployment.json beside the executable overrides
// them (one JSON object whose keys are the setting names, lists as arrays).
#include <filesystem>
#include <string>
#include <vector>

#include "net/url.h"  // is_allowed_url, the rule every URL setting follows

namespace tarvsd {

struct Deployment {
  std::string WEBSITE_URL;
  std::string TARVSD_BACKEND_URL;  // ends in /api
  std::string TARVSD_TOKEN;        // 64 lowercase hex characters, or empty
  std::string PATCH_MANIFEST_URL;
  std::vector<std::string> DEV_LAUNCHER_MANIFEST_URLS;
  std::vector<std::string> DEV_MODULE_SOURCES;
  std::string DEV_MODULE_MIRROR_MANIFEST;
  std::string DEV_MODULE_MIRROR_ZIP;
  std::string TARVSD_FAV_IP;
  std::string CLIENT_ID;
  std::string LARGE_IMAGE_KEY;

  // TARVSD_BACKEND_URL cut before its last "/api".
  std::string backend_host() const;
  std::string items_url() const;    // TARVSD_BACKEND_URL + "/items/public/"
  std::string servers_url() const;  // TARVSD_BACKEND_URL + "/servers/public/"

  static Deployment build_defaults();
};

// Applies the overrides of a deployment.json to `base`. A value of the wrong type, a URL
// that is not https (plain http only for loopback hosts) or a malformed token is refused
// and logged; the build's value stays. A missing file changes nothing.
Deployment apply_deployment_file(Deployment base, const std::filesystem::path& file);
// The same for the file's text.
Deployment apply_deployment_text(Deployment base, const std::string& text);

// The settings of this run: set once at start, read from any thread afterwards.
void set_deployment(const Deployment& d);
const Deployment& deployment();

}  // namespace tarvsd
