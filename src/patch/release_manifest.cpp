/*
 * Gets the launcher manifest from the network and judges the installed patch from the disk. The
 * patch is looked at in two separate ways: by hashing the one sentinel file that a manifest names,
 * and by parsing the record in the backup folder. Missing or malformed data comes back as an empty
 * optional or false.
 */
#include "patch/release_manifest.h"

#include <fmt/printf.h>

#include <stdexcept>

#include "core/file_io.h"
#include "core/json_parse.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/safe_path.h"
#include "game/game_layout.h"
#include "net/deployment.h"
#include "net/download.h"
#include "net/http_client.h"
#include "net/url.h"

namespace tarvsd {
namespace fs = std::filesystem;

std::optional<Json> fetch_manifest(std::chrono::milliseconds timeout) {
  for (const std::string& url : deployment().DEV_LAUNCHER_MANIFEST_URLS) {
    try {
      const HttpResponse r =
          http_get({.url = url, .headers = {{"User-Agent", LAUNCHER_MANIFEST_AGENT}}, .timeout = timeout});
      // Thrown for the catch below: a bad status, an unreadable body or a non-object moves on to
      // the next URL, like anything http_get throws.
      if (!r.ok()) throw std::runtime_error(r.describe());
      Json manifest = parse_json_or_throw(r.body, "launcher manifest");
      // Every reader looks members up by name: anything but an object is no manifest.
      if (!manifest.is_object()) throw std::invalid_argument("the launcher manifest is not a JSON object");
      return manifest;
    } catch (const std::exception& e) {
      log_line(fmt::sprintf("launcher manifest fetch failed from %s: %s", redact_url(url), repr(e)));
    }
  }
  return std::nullopt;
}

bool installed_patch_matches(const fs::path& warband_dir, const Json& manifest) {
  if (warband_dir.empty() || !manifest.is_object()) return false;
  const auto sentinel = manifest.find("sentinel");
  if (sentinel == manifest.end() || !sentinel->is_object()) return false;
  const auto rel = sentinel->find("rel");
  const auto sha = sentinel->find("sha256");
  if (rel == sentinel->end() || !rel->is_string() || rel->get<std::string>().empty()) return false;
  // The sentinel names a file of the patch: one outside the game folder is none of ours.
  const auto file = safe_join(warband_dir, rel->get<std::string>());
  std::error_code ec;
  // With `ec`, a path that cannot be looked at counts as no file instead of throwing.
  if (!file || !fs::is_regular_file(*file, ec)) return false;
  try {
    // A missing or non-text digest fails before the file is hashed.
    return sha != sentinel->end() && sha->is_string() && sha256_file(*file) == sha->get<std::string>();
  } catch (const std::exception&) {
    return false;
  }
}

std::pair<fs::path, fs::path> patch_paths(const fs::path& warband_dir) {
  const fs::path backup = warband_dir / PATCH_BACKUP_DIRNAME;
  return {backup, backup / PATCH_STATE_FILENAME};
}

std::optional<Json> patch_state(const fs::path& warband_dir) {
  const auto text = read_whole_file(patch_paths(warband_dir).second);
  if (!text) return std::nullopt;
  auto record = parse_json(*text, "patch record");
  // A record of "null" holds nothing: no patch.
  if (!record || record->is_null()) return std::nullopt;
  // Other JSON, such as [] or {}, is returned too, so callers must check the shape before using
  // members.
  return record;
}

}  // namespace tarvsd
