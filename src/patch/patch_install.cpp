/*
 * Installs the patch into the game folder and takes it out again. An install reads the manifest,
 * then downloads and unpacks the base archive and, if asked, the ReShade one. The two directions
 * meet in what lies on disk: a JSON record of the patch's paths and a folder with copies of the
 * files they replaced. install_zip adds to both before it touches a game file, and
 * run_patch_revert walks the record to restore or delete each path.
 */
#include "patch/patch_install.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "archive/zip_unpack.h"
#include "core/app_environment.h"
#include "core/disk_space.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/json_parse.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/names.h"
#include "core/repr.h"
#include "core/safe_path.h"
#include "net/deployment.h"
#include "net/http_client.h"
#include "net/url.h"
#include "patch/release_manifest.h"
#include "platform/environment.h"
#include "platform/file_removal.h"
#include "platform/file_swap.h"
#include "platform/os_info.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

void report(const ProgressFn& progress, double fraction, const std::string& text) {
  if (progress) progress(fraction, text);
}

const char* flag_text(bool b) { return b ? "True" : "False"; }

bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return false;
}

bool is_folder_entry(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// The result is both the path joined to the game folder and the `rel` of the record, so a file has
// one spelling of its separators whichever slash the archive uses.
std::string slashed(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// The download folder of one install, removed with everything in it whatever happens.
class DownloadFolder {
 public:
  DownloadFolder() : path_(platform::make_private_temp_dir(PATCH_DOWNLOAD_PREFIX)) {}
  ~DownloadFolder() {
    std::error_code ec;
    platform::remove_tree(path_, ec);
  }
  // A copy would remove the folder on its destruction while the other object still uses it.
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Empty folders from `dir` up to (never including) `root`; any error ends the climb.
void remove_empty_folders(fs::path dir, const fs::path& root) {
  const fs::path top = root.lexically_normal();
  for (;;) {
    const fs::path here = dir.lexically_normal();
    const fs::path rel = here.lexically_relative(top);
    // Stops at the root itself ("."), at a folder outside it (first part "..") and where no
    // relative path exists, as on another drive (empty). With the root "g", a climb from
    // "g/Data/new" tries "new", then "Data", then stops.
    if (rel.empty() || rel == "." || *rel.begin() == "..") return;
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec) || ec) return;
    if (!fs::remove(dir, ec) || ec) return;
    dir = dir.parent_path();
  }
}

void log_payload(const Json& manifest, const char* key) {
  const auto it = manifest.find(key);
  if (it == manifest.end() || !it->is_object() || it->empty()) return;
  log_line(fmt::sprintf("  %-8s url=%s size=%s sha=%s", key, redact_url(json_text(*it, "url")), json_text(*it, "size"),
                        json_string(*it, "sha256").substr(0, 16)));
}

}  // namespace

Json fetch_patch_manifest(std::chrono::milliseconds timeout) {
  const std::string& url = deployment().PATCH_MANIFEST_URL;
  // `total` is unset, so the whole request may take HTTP_TOTAL_PER_TIMEOUT times `timeout`: the 15
  // s that run_patch_install passes allow 60 s in all.
  const HttpResponse r = http_get({.url = url, .headers = {{"User-Agent", PATCH_MANIFEST_AGENT}}, .timeout = timeout});
  if (!r.ok()) throw Error(ErrorKind::Network, "Cannot read the patch manifest: " + r.describe());
  Json manifest;
  try {
    manifest = parse_json_or_throw(r.body, "patch manifest");
  } catch (const JsonRefused&) {
    throw Error(ErrorKind::Refused, "The patch manifest is not valid JSON.");
  }
  if (!manifest.is_object()) throw Error(ErrorKind::Refused, "The patch manifest is not a JSON object.");
  return manifest;
}

std::string patch_record_text(const Json& version, bool reshade, const Json& files) {
  Json record = Json::object();
  record["version"] = version;
  record["reshade"] = reshade;
  record["files"] = files;
  return record.dump(1, ' ', true);
}

// Works in three passes: plan every entry and extend `installed`, copy the originals to the backup
// folder, then extract. `installed` belongs to the caller and stays extended even when a later
// step throws; `record_grew` is the caller's moment to save it.
void install_zip(const fs::path& zip_path, const fs::path& warband_dir, const fs::path& backup_root, Json& installed,
                 const ProgressFn& progress, const std::string& label, const std::function<void()>& record_grew) {
  // Compared as the system compares file names: on Windows "Data/X.dds" and "data/x.dds"
  // are one file, whose original must not be taken from the patch's own copy.
  std::set<std::string> already;
  // Paths from earlier installs and earlier parts count as known: the file now in the game may be
  // the patch's, so it is neither backed up nor recorded again, and the first `existed` stands.
  for (const Json& entry : installed) {
    const std::string rel = json_string(entry, "rel");
    if (!rel.empty()) already.insert(platform::file_name_key(rel));
  }
  ZipReader zip(zip_path);
  struct Planned {
    std::size_t index;
    std::optional<fs::path> target;  // nothing: the entry would land outside the game folder
  };
  std::vector<Planned> plan;
  std::vector<std::pair<fs::path, fs::path>> backups;  // original -> its backup
  std::uint64_t bytes = 0;
  bool grew = false;
  for (std::size_t i = 0; i < zip.names().size(); ++i) {
    const std::string& name = zip.names()[i];
    if (is_folder_entry(name)) continue;
    const std::string rel = slashed(name);
    Planned p{i, safe_join(warband_dir, rel)};
    if (!p.target) {
      log_line("unsafe archive entry skipped: " + repr(name));
    } else {
      bytes = add_bytes(bytes, zip.declared_size(i));
      if (!already.count(platform::file_name_key(rel))) {
        std::error_code ec;
        const bool existed = fs::is_regular_file(*p.target, ec);
        const auto backup = safe_join(backup_root, rel);
        // A backup already there is kept, since it may hold the original while the game file is a
        // patched one.
        if (existed && backup && !fs::exists(*backup, ec)) {
          backups.emplace_back(*p.target, *backup);
          // A 12 MB file replacing one of 10 MB counts 22 MB: the new file and the copy of the
          // old.
          bytes = add_bytes(bytes, fs::file_size(*p.target, ec));
        }
        Json entry = Json::object();
        entry["rel"] = rel;
        entry["existed"] = existed;
        installed.push_back(std::move(entry));
        already.insert(platform::file_name_key(rel));
        grew = true;
      }
    }
    plan.push_back(std::move(p));
  }
  // Each file is written beside the one it replaces before that one goes, and every backup
  // is a copy: room for all of them, before the first byte.
  const std::uint64_t need = with_space_margin(bytes, plan.size() + backups.size());
  require_free_space(warband_dir, need);
  try {
    for (const auto& [original, backup] : backups) {
      fs::create_directories(backup.parent_path());
      replace_with_copy(original, backup);
    }
    // Every original is safe and every path recorded before the first game file changes, so
    // an interrupted install can still be reverted.
    if (grew && record_grew) record_grew();

    const std::size_t total = plan.size();
    for (std::size_t k = 0; k < total; ++k) {
      const Planned& p = plan[k];
      if (!p.target) continue;
      fs::create_directories(p.target->parent_path());
      zip.extract(p.index, *p.target);
      report(progress, static_cast<double>(k + 1) / static_cast<double>(total),
             fmt::format("{}... {}/{} files", label, k + 1, total));
    }
  } catch (const std::exception& e) {
    // Another program may have filled the disk meanwhile.
    if (error_from(e).kind() == ErrorKind::Disk)
      if (auto shortage = space_shortage(warband_dir, need)) throw *shortage;
    // Nothing is rolled back: files already extracted stay, and the record saved before the first
    // of them lets a revert undo them.
    throw;
  }
}

void run_patch_install(const fs::path& warband_dir, bool include_reshade, const ProgressFn& progress,
                       const std::stop_token& stop) {
  log_line(std::string(60, '='));
  log_line(fmt::sprintf("INSTALL START | launcher v%s | %s | frozen=%s | reshade=%s", std::to_string(LAUNCHER_VERSION),
                        platform::os_description(), flag_text(app_environment().mode == RunMode::Packaged),
                        flag_text(include_reshade)));
  log_line("warband_dir=" + u8str(warband_dir));
  report(progress, 0.0, "Fetching manifest...");

  const Json manifest = fetch_patch_manifest(std::chrono::seconds(15));
  log_line(fmt::sprintf("manifest v%s from %s", json_text(manifest, "version"),
                        redact_url(deployment().PATCH_MANIFEST_URL)));
  log_payload(manifest, PATCH_PART_BASE);
  log_payload(manifest, PATCH_PART_RESHADE);

  // Base comes first: where both archives hold a file, ReShade's copy is the one that stays, and
  // the original was dealt with in the base part.
  std::vector<std::pair<const char*, const char*>> parts = {{PATCH_PART_BASE, "Applying Native patch"}};
  if (include_reshade) parts.emplace_back(PATCH_PART_RESHADE, "Installing ReShade");
  // Each archive unpacks to at least its own size in the game folder (checked exactly before
  // each unpack): nothing is made there, not even the backup folder, when that cannot fit.
  std::uint64_t payload_bytes = 0;
  for (const auto& [key, label] : parts)
    if (const auto it = manifest.find(key); it != manifest.end() && it->is_object() && it->contains("size"))
      payload_bytes = add_bytes(payload_bytes, json_size((*it)["size"]));
  require_free_space(warband_dir, with_space_margin(payload_bytes, 0));

  const auto [backup_root, record_path] = patch_paths(warband_dir);
  fs::create_directories(backup_root);
  // Filled from the old record below, so files of an earlier release that the new archive no
  // longer holds stay listed and can be reverted.
  Json installed = Json::array();
  // What the record names until a part is complete: a part cut short adds its paths, so the
  // revert finds them, but never claims the release that failed.
  Json record_version = nullptr;
  bool record_reshade = false;
  if (const auto record = patch_state(warband_dir); record && record->is_object()) {
    const auto files = record->find("files");
    if (files != record->end() && files->is_array()) installed = *files;
    if (const auto v = record->find("version"); v != record->end()) record_version = *v;
    if (const auto r = record->find("reshade"); r != record->end()) record_reshade = truthy(*r);
  }
  const Json version = manifest.contains("version") ? manifest["version"] : Json(nullptr);
  // The version and the paths are captured by reference, so each call writes the values of that
  // moment. Updating version 5 to 6, the call from install_zip in the first part writes 5 with the
  // new paths added, and the one after that part writes 6.
  const auto save_record = [&, record_path = record_path] {
    write_file_atomically(record_path, patch_record_text(record_version, record_reshade, installed));
  };

  const double n = static_cast<double>(parts.size());

  DownloadFolder downloads;
  for (std::size_t idx = 0; idx < parts.size(); ++idx) {
    const auto [key, label] = parts[idx];
    const auto payload = manifest.find(key);
    if (payload == manifest.end() || !payload->is_object())
      throw Error(ErrorKind::Refused, fmt::format("The patch manifest has no '{}' payload.", key));
    const std::string url = json_string(*payload, "url");
    const std::string sha = json_string(*payload, "sha256");
    log_line(fmt::sprintf("part '%s': downloading %s (expect %s bytes, sha %s)", key, redact_url(url),
                          json_text(*payload, "size"), sha.substr(0, 16)));
    if (url.empty()) throw Error(ErrorKind::Refused, fmt::format("The patch manifest's '{}' payload has no URL.", key));

    // Each part owns 1/n of the bar, 0.6 of it for the download and 0.4 for unpacking. With two
    // parts the second starts at 0.5; its download half done shows 0.65, its unpacking half done
    // 0.9.
    const double start = static_cast<double>(idx) / n;
    const fs::path archive = downloads.path() / (std::string(key) + ".zip");
    const std::uint64_t size = payload->contains("size") ? json_size((*payload)["size"]) : 0;
    const auto check_space = [&](std::uint64_t have) {
      // `min` keeps the unsigned subtraction from wrapping: with a size of 100, a `have` of 30
      // leaves 70 and one of 120 leaves 0. Without a size in the manifest the remainder is 0 from
      // the start.
      require_free_space(downloads.path(), with_space_margin(size - std::min(have, size), 1));
    };
    // `stop` is handed to the downloads only; once install_zip has begun on an archive it runs to
    // its end or to an error.
    download_with_progress(url, archive, sha, size,
                           [&](double f, const std::string& text) { report(progress, start + f * 0.6 / n, text); },
                           DOWNLOAD_ATTEMPTS, {.stop = stop, .check_space = check_space});
    install_zip(
        archive, warband_dir, backup_root, installed,
        [&](double g, const std::string& text) { report(progress, start + 0.6 / n + g * 0.4 / n, text); }, label,
        save_record);
    record_version = version;
    record_reshade = include_reshade;
    save_record();
  }
  report(progress, 1.0, "Done");
}

// Goes on past a missing backup or a file that cannot be deleted, collects the names and reports
// them together at the end, so one locked file does not keep the rest patched.
void run_patch_revert(const fs::path& warband_dir, const ProgressFn& progress) {
  const auto record = patch_state(warband_dir);
  if (!record) throw Error(ErrorKind::Refused, "Nothing to revert - no patch is installed.");
  const auto [backup_root, record_path] = patch_paths(warband_dir);
  Json files = Json::array();
  if (record->is_object()) {
    const auto it = record->find("files");
    if (it != record->end() && it->is_array()) files = *it;
  }

  const std::size_t n = files.size();
  std::vector<fs::path> touched;
  std::vector<std::string> left;      // added files that would not go: "rel (reason)"
  std::vector<std::string> unbacked;  // originals whose backup is gone: the patched file stays
  for (std::size_t i = 0; i < n; ++i) {
    const Json& entry = files[i];
    const std::string rel = json_string(entry, "rel");
    // The record is a file on disk like any other: a path in it never reaches outside.
    if (const auto target = safe_join(warband_dir, rel)) {
      touched.push_back(*target);
      const bool existed = entry.is_object() && entry.contains("existed") && truthy(entry["existed"]);
      std::error_code ec;
      if (existed) {
        const auto backup = safe_join(backup_root, rel);
        if (backup && fs::is_regular_file(*backup, ec)) {
          fs::create_directories(target->parent_path());
          // A copy and not a move: the backup has to be there still if another file fails and the
          // revert is run again.
          replace_with_copy(*backup, *target);
        } else {
          log_line(fmt::sprintf("revert: backup of %s is missing", rel));
          unbacked.push_back(rel);
        }
      } else if (!fs::remove(*target, ec) && ec && ec != std::errc::no_such_file_or_directory) {
        log_line(fmt::sprintf("revert: could not remove %s: %s", rel, ec.message()));
        left.push_back(rel + " (" + ec.message() + ")");
      }
    } else {
      log_line("unsafe patch record path skipped: " + repr(rel));
    }
    report(progress, static_cast<double>(i + 1) / static_cast<double>(std::max<std::size_t>(n, 1)),
           fmt::format("Restoring... {}/{} files", i + 1, n));
  }
  // A pass of its own after the loop, since a folder can hold files of later entries until then.
  // The folder of a restored original is not empty, so the climb ends there at once.
  for (const fs::path& target : touched) remove_empty_folders(target.parent_path(), warband_dir);
  // A file of the patch still in the game: the record and the backups stay, so a second
  // revert (once whatever holds the file has let go) can finish the job. An original whose
  // backup is gone is never counted as restored.
  if (!left.empty() || !unbacked.empty()) {
    auto joined = [](const std::vector<std::string>& names) {
      std::string text;
      for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
      return text;
    };
    std::string text;
    if (!left.empty())
      text += "Could not remove " + joined(left) +
              ". The patch record and its backups were kept: close any program using the file and revert again.";
    if (!unbacked.empty())
      text += std::string(text.empty() ? "" : "\n\n") + "Could not put back " + joined(unbacked) +
              ": the backup of the original is missing, so the patched file is still in place. The patch record "
              "was kept. To get the game's own file back, verify the game's files (in Steam: Properties, "
              "Installed Files, Verify integrity of game files).";
    throw Error(ErrorKind::Disk, text);
  }

  std::error_code ec;
  // Record first: if the run ends between the two calls, what remains is backups without a record,
  // and not a record whose backups are gone.
  fs::remove(record_path, ec);
  platform::remove_tree(backup_root, ec);
  report(progress, 1.0, "Reverted to Native");
}

}  // namespace tarvsd
