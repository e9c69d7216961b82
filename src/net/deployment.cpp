/*
 * Holds the current settings in one process-wide slot, which starts with the build's defaults.
 * Overrides work on a copy: a Deployment goes in by value, each acceptable key of the JSON text
 * replaces its field, and the result comes back without touching the slot. Only set_deployment()
 * publishes a value, so a caller applies the file first and sets the result afterwards. Readers
 * get a reference to an immutable object, and a mutex guards the change from one object to the
 * next.
 */
#include "net/deployment.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <re2/re2.h>
#include <nlohmann/json.hpp>

#include "core/json_parse.h"
#include "core/log.h"
#include "core/repr.h"
#include "net/url.h"

#include "net/deployment_defaults.h"

namespace tarvsd {
namespace {

// Splits at each '|' and drops empty pieces: "a||b|" gives "a" and "b", and an empty string gives
// an empty list.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '|') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Empty passes, so an override can clear the build's token. Otherwise the length must be exactly
// 64, and uppercase A to F is refused.
bool is_token(const std::string& t) {
  if (t.empty()) return true;
  if (t.size() != 64) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A function-local static, so the defaults are built on first use and deployment() works even
// before set_deployment() was called. Callers hold g_mutex while they read or replace the pointer.
std::shared_ptr<const Deployment>& slot() {
  static std::shared_ptr<const Deployment> d = std::make_shared<Deployment>(Deployment::build_defaults());
  return d;
}
std::mutex g_mutex;

}  // namespace

std::string Deployment::backend_host() const {
  // The last match counts: "x/api/v/api" gives "x/api/v". Without a match the URL comes back
  // unchanged.
  auto pos = TARVSD_BACKEND_URL.rfind("/api");
  return pos == std::string::npos ? TARVSD_BACKEND_URL : TARVSD_BACKEND_URL.substr(0, pos);
}
std::string Deployment::items_url() const { return TARVSD_BACKEND_URL + "/items/public/"; }
std::string Deployment::servers_url() const { return TARVSD_BACKEND_URL + "/servers/public/"; }

Deployment Deployment::build_defaults() {
  Deployment d;
  d.WEBSITE_URL = TARVSD_DEFAULT_WEBSITE_URL;
  d.TARVSD_BACKEND_URL = TARVSD_DEFAULT_BACKEND_URL;
  d.TARVSD_TOKEN = TARVSD_DEFAULT_TOKEN;
  d.PATCH_MANIFEST_URL = TARVSD_DEFAULT_PATCH_MANIFEST_URL;
  d.DEV_LAUNCHER_MANIFEST_URLS = split_list(TARVSD_DEFAULT_DEV_LAUNCHER_MANIFEST_URLS);
  d.DEV_MODULE_SOURCES = split_list(TARVSD_DEFAULT_DEV_MODULE_SOURCES);
  d.DEV_MODULE_MIRROR_MANIFEST = TARVSD_DEFAULT_DEV_MODULE_MIRROR_MANIFEST;
  d.DEV_MODULE_MIRROR_ZIP = TARVSD_DEFAULT_DEV_MODULE_MIRROR_ZIP;
  d.TARVSD_FAV_IP = TARVSD_DEFAULT_FAV_IP;
  d.CLIENT_ID = TARVSD_DEFAULT_CLIENT_ID;
  d.LARGE_IMAGE_KEY = TARVSD_DEFAULT_LARGE_IMAGE_KEY;
  return d;
}

Deployment apply_deployment_file(Deployment d, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that exists but cannot be opened is treated like a missing one, with no log line.
  if (!in) return d;
  std::ostringstream text;
  text << in.rdbuf();
  return apply_deployment_text(std::move(d), text.str());
}

// Each key is judged on its own: a refused value leaves its field as it was and does not stop the
// others from being applied.
Deployment apply_deployment_text(Deployment d, const std::string& json_text) {
  auto parsed = parse_json<nlohmann::json>(json_text, "deployment.json");
  if (!parsed || !parsed->is_object()) {
    log_line("deployment.json ignored: not a JSON object");
    return d;
  }
  const nlohmann::json& j = *parsed;
  auto refuse = [](const std::string& key, const char* why) {
    log_line("deployment.json: " + key + " refused: " + why);
  };
  auto url = [&](const char* key, std::string& field) {
    // This test must come first: on a const JSON object, operator[] with a missing key is
    // undefined behaviour.
    if (!j.contains(key)) return;
    const auto& v = j[key];
    if (!v.is_string()) return refuse(key, "not a string");
    if (!is_allowed_url(v.get<std::string>())) return refuse(key, "not an https URL (http only for loopback)");
    field = v.get<std::string>();
  };
  auto url_list = [&](const char* key, std::vector<std::string>& field) {
    if (!j.contains(key)) return;
    const auto& v = j[key];
    if (!v.is_array()) return refuse(key, "not a list");
    // Collected apart and assigned only at the end, so one bad entry leaves the whole list as it
    // was. An empty array is accepted and clears the list.
    std::vector<std::string> out;
    for (const auto& e : v) {
      if (!e.is_string() || !is_allowed_url(e.get<std::string>()))
        return refuse(key, "an entry is not an https URL (http only for loopback)");
      out.push_back(e.get<std::string>());
    }
    field = out;
  };
  // For settings without a format rule: any string is taken, an empty one included.
  auto text = [&](const char* key, std::string& field) {
    if (!j.contains(key)) return;
    if (!j[key].is_string()) return refuse(key, "not a string");
    field = j[key].get<std::string>();
  };
  // Used only to report unknown keys. A new setting needs an entry here as well as a call below,
  // or its key is logged as unknown although it is applied.
  static const char* known[] = {"WEBSITE_URL",
                                "TARVSD_BACKEND_URL",
                                "TARVSD_TOKEN",
                                "PATCH_MANIFEST_URL",
                                "DEV_LAUNCHER_MANIFEST_URLS",
                                "DEV_MODULE_SOURCES",
                                "DEV_MODULE_MIRROR_MANIFEST",
                                "DEV_MODULE_MIRROR_ZIP",
                                "TARVSD_FAV_IP",
                                "CLIENT_ID",
                                "LARGE_IMAGE_KEY"};
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    for (const char* k : known) ok = ok || it.key() == k;
    if (!ok) log_line("deployment.json: unknown key " + repr(it.key()));
  }
  url("WEBSITE_URL", d.WEBSITE_URL);
  url("TARVSD_BACKEND_URL", d.TARVSD_BACKEND_URL);
  url("PATCH_MANIFEST_URL", d.PATCH_MANIFEST_URL);
  url_list("DEV_LAUNCHER_MANIFEST_URLS", d.DEV_LAUNCHER_MANIFEST_URLS);
  url_list("DEV_MODULE_SOURCES", d.DEV_MODULE_SOURCES);
  url("DEV_MODULE_MIRROR_MANIFEST", d.DEV_MODULE_MIRROR_MANIFEST);
  url("DEV_MODULE_MIRROR_ZIP", d.DEV_MODULE_MIRROR_ZIP);
  if (j.contains("TARVSD_FAV_IP")) {
    // Written into the game's profiles.dat, whose records hold dotted quads only: any other
    // text would add records that are never recognised again, one more set at every Play.
    static const RE2 dotted_quad(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
    const auto& v = j["TARVSD_FAV_IP"];
    // FullMatch ties the pattern to the whole string, so a port or a space after the address makes
    // it refused.
    if (v.is_string() && RE2::FullMatch(v.get<std::string>(), dotted_quad)) d.TARVSD_FAV_IP = v.get<std::string>();
    else refuse("TARVSD_FAV_IP", "not a dotted-quad IPv4 address");
  }
  text("CLIENT_ID", d.CLIENT_ID);
  text("LARGE_IMAGE_KEY", d.LARGE_IMAGE_KEY);
  if (j.contains("TARVSD_TOKEN")) {
    const auto& v = j["TARVSD_TOKEN"];
    if (v.is_string() && is_token(v.get<std::string>())) d.TARVSD_TOKEN = v.get<std::string>();
    else refuse("TARVSD_TOKEN", "not 64 lowercase hexadecimal characters");  // the value is never logged
  }
  return d;
}

void set_deployment(const Deployment& d) {
  std::lock_guard lock(g_mutex);
  // Replaced values stay alive for the run, so a reference handed out never dangles.
  static std::vector<std::shared_ptr<const Deployment>> retired;
  // The old value is stored before slot() is overwritten; in the other order its last owner could
  // go first and free what readers still refer to. Each call adds one entry, which suits settings
  // that are set once at start.
  retired.push_back(slot());
  slot() = std::make_shared<const Deployment>(d);
}

const Deployment& deployment() {
  std::lock_guard lock(g_mutex);
  // The lock covers only fetching the pointer. The object is read without it, since it is never
  // changed after being published; a reference taken earlier goes on showing the older settings
  // after a later set_deployment().
  return *slot();
}

}  // namespace tarvsd
