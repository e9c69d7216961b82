/*
 * Fetches the module manifest, compares it with what is installed, and brings the module up to
 * date file by file or from the whole archive. A fetch asks the sources and the mirror, then
 * records which source answered and keeps the manifest. That record decides the download order
 * later, and a mirror answer rules out the file-by-file path. An install fetches the manifest
 * first, tries the delta, and falls back to the archive unless the player stopped it or space ran
 * out. Two process-wide records, the current source and the recent manifest, each have their own
 * mutex.
 */
#include "module/module_channel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/printf.h>

#include "core/app_environment.h"
#include "core/disk_space.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/json_parse.h"
#include "core/log.h"
#include "core/repr.h"
#include "core/safe_path.h"
#include "core/text.h"
#include "core/timings.h"
#include "game/game_layout.h"
#include "module/staged_install.h"
#include "module/file_hashing.h"
#include "net/deployment.h"
#include "net/download.h"
#include "net/http_client.h"
#include "net/sources_in_order.h"
#include "net/url.h"
#include "platform/environment.h"
#include "platform/file_swap.h"
#include "platform/folder_entries.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

// Guards both g_base and g_base_set, which must change together.
std::mutex g_base_mutex;
std::optional<std::string> g_base;
// Tells "nothing chosen yet" from "the mirror was chosen": g_base is empty in both cases, but only
// the first falls back to the first listed source.
bool g_base_set = false;

// The latest manifest a fetch returned, when, and from which sources.
struct RecentManifest {
  Manifest manifest;
  // Steady clock, so changing the system time neither ages nor refreshes the manifest.
  std::chrono::steady_clock::time_point when;
  // The module_sources() text at the time of the fetch, compared again before the manifest is
  // reused.
  std::string sources;
};
std::mutex g_recent_mutex;
std::optional<RecentManifest> g_recent;

// The deployment's module sources and mirror as one text: a manifest is the answer of these.
std::string module_sources() {
  // The newline after each source keeps different lists apart: without it "a", "b" and "ab" would
  // join to the same text.
  std::string all;
  for (const auto& source : deployment().DEV_MODULE_SOURCES) all += source + "\n";
  return all + deployment().DEV_MODULE_MIRROR_MANIFEST;
}

// Stores a copy and hands the manifest on, so a fetch can end with this call. It runs while the
// fetch holds its answers' mutex, so nothing under g_recent_mutex may wait for that one.
Manifest remember_manifest(Manifest man) {
  std::lock_guard lock(g_recent_mutex);
  g_recent = RecentManifest{man, std::chrono::steady_clock::now(), module_sources()};
  return man;
}

void report(const DevProgress& progress, const std::string& text) {
  if (progress) progress(std::nullopt, text);
}

ProgressFn download_progress(const DevProgress& progress) {
  // An empty callback stays empty; a wrapper around it would look callable and throw when called.
  if (!progress) return {};
  return [progress](double f, const std::string& t) { progress(f, t); };
}

// Gives an empty text for a missing or non-string member, which dev_install_module treats as a
// refusal. The contains test must come first, because [] on a const JSON object requires the key
// to exist.
std::string text_member(const Manifest& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string()) return {};
  return obj[key].get<std::string>();
}

// The sources in order, the current one first (when set).
std::vector<std::string> sources_current_first() {
  // With sources A, B, C and B current, the result is B, A, C. With no current source, as after a
  // mirror answer, the listed order stands.
  std::vector<std::string> out;
  const auto base = dev_module_base();
  if (base) out.push_back(*base);
  for (const auto& s : deployment().DEV_MODULE_SOURCES)
    if (!base || s != *base) out.push_back(s);
  return out;
}

}  // namespace

// Returns a copy made under the lock. Until the first set_dev_module_base it gives the first
// listed source, or nothing when the list is empty.
std::optional<std::string> dev_module_base() {
  std::lock_guard lock(g_base_mutex);
  if (!g_base_set) {
    const auto& sources = deployment().DEV_MODULE_SOURCES;
    return sources.empty() ? std::nullopt : std::optional<std::string>(sources.front());
  }
  return g_base;
}

// An empty `base` is a real choice, the mirror, and ends the default to the first listed source
// for the rest of the run.
void set_dev_module_base(std::optional<std::string> base) {
  std::lock_guard lock(g_base_mutex);
  g_base = std::move(base);
  g_base_set = true;
}

std::optional<long long> json_int(const Manifest& v) {
  if (v.is_null()) return 0;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  // Must come before the is_number_integer test, which also accepts unsigned values. The minimum
  // is taken while still unsigned, so 18446744073709551615 becomes 9223372036854775807 and not -1.
  if (v.is_number_unsigned())
    return static_cast<long long>(
        std::min<std::uint64_t>(v.get<std::uint64_t>(), std::numeric_limits<long long>::max()));
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    // A cast of a double outside the range of long long is undefined: hold it at the ends.
    const double d = v.get<double>();
    if (std::isnan(d)) return std::nullopt;
    // As a double this literal rounds up to 2^63, the first value that no longer fits, so >= is
    // the exact bound. The lower end, -2^63, is representable as it stands.
    if (d >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<long long>(d);
  }
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) return std::nullopt;
    // For " 42 " b is 1 and e is 2, so two characters are kept, "42".
    s = s.substr(b, e - b + 1);
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    // A sign without digits is no number.
    if (i == s.size()) return std::nullopt;
    // Each character is checked because stoll stops quietly at the first non-digit and would read
    // "12abc" as 12.
    for (std::size_t k = i; k < s.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(s[k]))) return std::nullopt;
    try {
      return std::stoll(s);
    } catch (...) {
      // Digits beyond the range of long long make stoll throw. Such a string gives nothing,
      // whereas a JSON number of that size is held at the end of the range.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Strict reading: absence and null give 0, but a value json_int cannot read throws
// std::invalid_argument, so callers need a handler. manifest_size is the lenient counterpart.
long long manifest_int(const Manifest& man, const char* key) {
  if (!man.is_object() || !man.contains(key)) return 0;
  auto v = json_int(man[key]);
  if (!v) throw std::invalid_argument(std::string("invalid integer in the module manifest: ") + key);
  return *v;
}

// Sizes come from outside, so bad input is reduced to 0 and does not throw: -5 and "abc" both give
// 0, while "12" gives 12.
std::uint64_t manifest_size(const Manifest& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key)) return 0;
  const auto v = json_int(obj[key]);
  return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

// The module's ini file stands for the whole module. The error_code overload turns a failed lookup
// into false without throwing.
bool dev_module_installed(const fs::path& warband_exe) {
  std::error_code ec;
  return fs::is_regular_file(module_dir(warband_exe, DROVANE_MODULE) / MODULE_INI, ec);
}

// Tests by doing: creates the folder, writes and removes a probe file, then opens leftover partial
// downloads for writing, since one that cannot be written would block a resumed download. Any
// exception counts as not writable.
bool dev_dir_writable(const fs::path& path) {
  try {
    fs::create_directories(path);
    const fs::path probe = path / WRITE_PROBE;
    bool written = false;
    {
      std::ofstream out(probe, std::ios::binary | std::ios::trunc);
      out << "ok";
      // Closed by hand so that a failure while flushing, such as on a full disk, shows in the
      // stream's state before it is read. The stream must also be closed before the removal, as
      // Windows may refuse to delete an open file.
      out.close();
      written = static_cast<bool>(out);
    }
    std::error_code removed;
    fs::remove(probe, removed);  // also after a failed write: the probe never stays behind
    if (!written || removed) return false;

    // Links and junctions are not followed: what they point to lies outside the game (or
    // loops back into it), and its partial downloads are none of ours.
    std::vector<fs::path> partials;
    // Only the folder's own entries are looked at here; the walk below goes deeper, and only into
    // the module's folder.
    for (const auto& e : platform::folder_entries(path))
      if (e.kind == platform::EntryKind::File && e.path.extension() == PART_DL) partials.push_back(e.path);
    // Limits the walk to 200 partials, so a folder full of them cannot hold up the test. Those
    // found directly in `path` are not counted.
    std::size_t found = 0;
    std::vector<fs::path> folders{path / u8path(DROVANE_MODULE)};
    if (platform::entry_kind(folders.front()) != platform::EntryKind::Folder) folders.clear();
    while (!folders.empty() && found < 200) {
      // Taken out of the vector before pop_back, because the push_back below may reuse or move
      // that storage.
      const fs::path folder = std::move(folders.back());
      folders.pop_back();
      for (const auto& e : platform::folder_entries(folder)) {
        if (e.kind == platform::EntryKind::Folder) {
          folders.push_back(e.path);
        } else if (e.kind == platform::EntryKind::File && e.path.extension() == PART_DL && found < 200) {
          partials.push_back(e.path);
          ++found;
        }
      }
    }
    for (const auto& p : partials) {
      // Cleared first, so that a value left by an earlier call is not taken for the reason this
      // open failed.
      errno = 0;
      // Append mode tests write access without truncating, which keeps the bytes a later download
      // resumes from.
      std::ofstream out(p, std::ios::binary | std::ios::app);
      if (out) continue;
      const int err = errno;
      // Only a denied access is worth a removal: the partial is then lost, but the download can
      // start anew. Other errors mean the folder is not usable.
      if (err != EACCES && err != EPERM) return false;
      std::error_code ec;
      fs::remove(p, ec);
      if (ec) {
        log_line("stale partial not writable/removable: " + u8str(p));
        return false;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

fs::path dev_marker_path(const fs::path& warband_exe) {
  return module_dir(warband_exe, DROVANE_MODULE) / MODULE_VERSION_MARKER;
}

// Gives 0 for a marker that is missing, unreadable, malformed or without a usable version.
// module_outdated takes 0 as older, so a damaged marker leads to an update and not to an error.
long long dev_installed_version(const fs::path& warband_exe) {
  try {
    const auto text = read_whole_file(dev_marker_path(warband_exe));
    if (!text) return 0;
    Manifest j = parse_json_or_throw<Manifest>(*text, "module version marker");
    if (!j.is_object() || !j.contains("module_version")) return 0;
    return json_int(j["module_version"]).value_or(0);
  } catch (...) {
    return 0;
  }
}

// Installed 0 and served 7 is outdated; 7 and 7, or 8 and 7, is not. Served 0 never is, whatever
// is installed.
bool module_outdated(long long installed, long long served) {
  return served > 0 && (installed == 0 || installed < served);
}

std::string module_marker_text(const Manifest& man) {
  const long long version = manifest_int(man, "module_version");
  std::string sha;
  if (man.is_object() && man.contains("sha256") && !man["sha256"].is_null())
    sha = man["sha256"].is_string() ? man["sha256"].get<std::string>() : man["sha256"].dump();
  return "{\"module_version\": " + std::to_string(version) + ", \"sha256\": " + Manifest(sha).dump(-1, ' ', true) + "}";
}

// A failure leaves the module itself usable; with the old marker still in place, the next check
// may call it outdated again.
void dev_write_marker(const fs::path& warband_exe, const Manifest& man) {
  try {
    write_file_atomically(dev_marker_path(warband_exe), module_marker_text(man));
  } catch (const std::exception& e) {
    log_line("could not write module marker: " + repr(e));
  }
}

bool dev_shaders_installed(const fs::path& warband_exe) {
  std::error_code ec;
  return fs::is_regular_file(game_dir(warband_exe) / SHADERS_MANIFEST, ec);
}

Manifest dev_fetch_module_manifest(std::chrono::milliseconds timeout,
                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  const std::vector<std::string> sources = deployment().DEV_MODULE_SOURCES;
  std::vector<std::string> urls;
  for (const auto& source : sources) urls.push_back(source + "/" + MODULE_MANIFEST_NAME);
  // The mirror comes last, so its index equals sources.size(); the choice below relies on that to
  // recognise it.
  urls.push_back(deployment().DEV_MODULE_MIRROR_MANIFEST);
  // What each source gave; shared with requests that may end after the choice.
  struct Answers {
    std::mutex mutex;
    std::vector<std::optional<Manifest>> manifests;
    std::vector<std::optional<Error>> errors;
  };
  auto answers = std::make_shared<Answers>();
  answers->manifests.resize(urls.size());
  answers->errors.resize(urls.size());
  // Captures by value, with the answers behind a shared_ptr, because a request may still be
  // running after this function has returned.
  auto ask = [answers, urls, timeout, deadline](std::size_t i, std::stop_token stop) {
    try {
      HttpResponse r = http_get({.url = urls[i],
                                 .headers = {{"User-Agent", MODULE_MANIFEST_AGENT}},
                                 .timeout = timeout,
                                 .deadline = deadline,
                                 .stop = stop});
      if (!r.ok()) throw Error(ErrorKind::Network, r.describe());
      Manifest j;
      try {
        j = parse_json_or_throw<Manifest>(r.body, "module manifest");
      } catch (const std::exception& e) {
        // Refused, not Network: the source was reached but sent no manifest. play_module_check
        // tells the two apart.
        throw Error(ErrorKind::Refused, e.what());
      }
      if (!j.is_object()) throw Error(ErrorKind::Refused, "the module manifest is not a JSON object");
      std::lock_guard lock(answers->mutex);
      // Stored before true is returned, so the manifest is in place by the time this index can be
      // chosen.
      answers->manifests[i] = std::move(j);
      return true;
    } catch (const std::exception& e) {
      if (stop.stop_requested()) return false;  // another source's answer was taken
      log_line("manifest fetch failed from " + redact_url(urls[i]) + ": " + repr(e));
      std::lock_guard lock(answers->mutex);
      answers->errors[i] = error_from(e);
      return false;
    }
  };
  const auto chosen = ask_sources_in_order(urls.size(), ask, timings().module_source_head_start, deadline);
  // Needed even after the choice, since slower requests may still be writing their own results.
  std::lock_guard lock(answers->mutex);
  if (chosen) {
    if (*chosen < sources.size()) {
      set_dev_module_base(sources[*chosen]);
      log_line("module manifest from " + redact_url(urls[*chosen]));
    } else {
      // Clearing the current source makes dev_update_module_delta decline, and the archive is then
      // requested from the sources in their listed order.
      set_dev_module_base(std::nullopt);
      log_line("module manifest from GitHub mirror");
    }
    return remember_manifest(std::move(*answers->manifests[*chosen]));
  }
  // Counts down from the last listed source, with three sources 2, 1, 0, and throws the first
  // error found. The mirror's own error is left out. A request that has not ended has no error
  // here, hence the timeout message below.
  for (std::size_t i = sources.size(); i-- > 0;)
    if (answers->errors[i]) throw *answers->errors[i];
  if (sources.empty()) throw Error(ErrorKind::Network, "no module source");
  log_line("module sources: no answer in time");
  throw Error(ErrorKind::Network, "no module source answered in time");
}

std::optional<Manifest> recent_module_manifest(std::chrono::milliseconds max_age) {
  std::lock_guard lock(g_recent_mutex);
  // A manifest exactly `max_age` old is still accepted.
  if (!g_recent || std::chrono::steady_clock::now() - g_recent->when > max_age) return std::nullopt;
  if (g_recent->sources != module_sources()) return std::nullopt;  // another deployment's answer
  return g_recent->manifest;
}

PlayModuleCheck play_module_check(const fs::path& warband_exe, std::chrono::milliseconds reuse_age,
                                  std::optional<std::chrono::steady_clock::time_point> deadline,
                                  std::chrono::milliseconds timeout) {
  try {
    // A reused manifest costs no request and leaves the current source as it was.
    std::optional<Manifest> man = recent_module_manifest(reuse_age);
    if (!man) man = dev_fetch_module_manifest(timeout, deadline);
    const long long installed = dev_installed_version(warband_exe);
    const long long served = manifest_int(*man, "module_version");
    log_line(fmt::sprintf("play: module installed v%s, served v%s", std::to_string(installed), std::to_string(served)));
    return module_outdated(installed, served) ? PlayModuleCheck::Outdated : PlayModuleCheck::Current;
  } catch (const std::exception& e) {
    log_line("play: module update check failed: " + repr(e));
    // Only a network failure is reported as Unreached. A malformed manifest or an unreadable
    // version comes out as Current, so it does not hold up the game.
    return error_from(e).kind() == ErrorKind::Network ? PlayModuleCheck::Unreached : PlayModuleCheck::Current;
  }
}

// Works in three passes: add up the space needed, download every file to its partial, then rename
// them all. No target is touched before the last download has been verified, so a failure or stop
// until then leaves the old module whole.
void fetch_module_files(const std::vector<const ListedFile*>& files, const FileLabel& label,
                        const DevProgress& progress, const InstallStop& stop) {
  const std::vector<std::string> sources = sources_current_first();
  auto part_of = [](const fs::path& path) {
    fs::path part = path;
    part += PART_DL;
    return part;
  };
  // Room for every file beside the old one, less what stopped downloads already hold.
  std::uint64_t need = 0;
  for (const ListedFile* f : files) {
    std::error_code ec;
    const auto held = fs::is_regular_file(part_of(f->path), ec) ? fs::file_size(part_of(f->path), ec) : 0;
    // A 10 MB file with 4 MB already held needs 6 MB. The minimum keeps the unsigned subtraction
    // from wrapping when the partial is larger than the listed size; a size that cannot be read
    // counts as nothing held.
    need = add_bytes(need, f->bytes() - std::min<std::uint64_t>(ec ? 0 : held, f->bytes()));
  }
  // Space is asked for once, at the first file's folder, for the sum of all files.
  if (!files.empty()) require_free_space(files.front()->path.parent_path(), with_space_margin(need, files.size()));
  std::size_t i = 0;
  for (const ListedFile* f : files) {
    report(progress, label(i++, *f));
    std::vector<std::string> urls;
    for (const auto& s : sources) urls.push_back(s + "/module_files/" + quote_path(f->rel));
    // A newly listed file may lie in a folder the installed module does not have yet.
    fs::create_directories(f->path.parent_path());
    download_with_progress(urls, part_of(f->path), f->sha256, f->bytes(), download_progress(progress), DELTA_ATTEMPTS,
                           {.stop = stop.token, .resume = true});
  }
  // Every file is here: a stop no longer counts, and the module changes in one go.
  if (stop.unpacking) stop.unpacking();
  // Each replaces the old file in one step; the download flushed the new one to the disk.
  for (const ListedFile* f : files)
    if (const std::error_code ec = platform::rename_replacing(part_of(f->path), f->path))
      throw fs::filesystem_error("cannot replace file", f->path, ec);
}

// Returns false, before changing anything, when the delta does not apply: no file list, no
// installed module, no current source, or too much to fetch. Failures during the work are thrown,
// and dev_install_module decides whether to fall back.
bool dev_update_module_delta(const fs::path& warband_exe, const DevProgress& progress, const Manifest& man,
                             const InstallStop& stop) {
  if (!man.is_object() || !man.contains("delta_files") || !man["delta_files"].is_object() || man["delta_files"].empty())
    return false;
  if (!dev_module_installed(warband_exe)) return false;
  const auto base = dev_module_base();
  if (!base) return false;  // the mirror serves no single files

  const std::vector<ListedFile> listed = listed_module_files(module_dir(warband_exe, DROVANE_MODULE), man);
  std::vector<FileToHash> to_hash;
  to_hash.reserve(listed.size());
  for (const auto& f : listed) to_hash.push_back({f.path, f.bytes()});
  // Digests come back in the order of `listed`, so the loop below can pair them by index. A stop
  // during hashing throws Cancelled.
  const auto digests = hash_files(to_hash, {}, stop.token);
  // Points into `listed`, which must stay alive and unchanged until the files are fetched.
  std::vector<const ListedFile*> changed;
  for (std::size_t i = 0; i < listed.size(); ++i)  // missing or unreadable: fetch it
    if (listed[i].sha256.empty() || digests[i] != listed[i].sha256) changed.push_back(&listed[i]);
  // The marker is rewritten even though no file differs, since it may be missing or name an older
  // version.
  if (changed.empty()) {
    dev_write_marker(warband_exe, man);
    report(progress, fmt::sprintf("Module already up to date (verified %d files).", listed.size()));
    return true;
  }
  // Sizes come from outside: a negative one counts as 0 and the sum stops at the largest value.
  const std::uint64_t total = listed_bytes(changed);
  // For an archive of 200 bytes, 90 changed bytes give 9000 against 9000 and stay on the delta
  // path, while 91 give 9100 and go to the zip. An unknown size counts as 1, so a single changed
  // byte already exceeds the limit.
  std::uint64_t archive = manifest_size(man, "size");
  if (archive == 0) archive = 1;
  // Integer form of total > 0.45 * archive, so exactly 45 % still takes the delta path.
  if (static_cast<long double>(total) * 100 > static_cast<long double>(archive) * 45) {
    log_line(fmt::sprintf("delta: %d files / %d bytes changed - full zip is cheaper", changed.size(), total));
    return false;
  }
  log_line(fmt::sprintf("delta update: %d of %d files changed (%.1f MB)", changed.size(), listed.size(),
                        static_cast<double>(total) / 1e6));
  fetch_module_files(
      changed,
      [count = changed.size()](std::size_t i, const ListedFile& f) {
        return fmt::sprintf("Updating %d/%d: %s", i + 1, count, f.rel);
      },
      progress, stop);
  // Written only after fetch_module_files returned, so the marker does not claim the new version
  // while old files remain.
  dev_write_marker(warband_exe, man);
  report(progress,
         fmt::sprintf("Module updated (%d files, %.1f MB).", changed.size(), static_cast<double>(total) / 1e6));
  return true;
}

void dev_install_module(const fs::path& warband_exe, const DevProgress& progress, const InstallStop& stop) {
  const fs::path modules = game_dir(warband_exe) / MODULES_DIR;
  // Comes before the manifest and the delta, which read and change the module folder.
  settle_module_swap(modules);
  // Also sets the current source, on which the delta and the order of the archive's addresses
  // below depend.
  const Manifest man = dev_fetch_module_manifest(std::chrono::milliseconds(10000));
  try {
    if (dev_update_module_delta(warband_exe, progress, man, stop)) return;
  } catch (const NotEnoughSpace&) {
    throw;  // the archive would need more still
  } catch (const Error& e) {
    if (e.cancelled()) throw;  // the player's stop, not a reason to fetch the archive
    // Partials the delta has finished or begun do not matter to the archive path, which uses its
    // own partial file.
    log_line("delta update failed, falling back to full zip: " + repr(e));
  } catch (const std::exception& e) {
    log_line("delta update failed, falling back to full zip: " + repr(e));
  }
  const std::string zip = text_member(man, "zip");
  const std::string sha = text_member(man, "sha256");
  const std::uint64_t size = manifest_size(man, "size");
  // Without a digest and a size the download could not be verified, so nothing is fetched.
  if (zip.empty() || sha.empty() || size == 0)
    throw Error(ErrorKind::Refused, "the module manifest does not name the archive (zip, sha256, size)");

  std::vector<std::string> urls;
  for (const auto& s : sources_current_first()) urls.push_back(s + "/" + quote_path(zip));
  urls.push_back(deployment().DEV_MODULE_MIRROR_ZIP);

  // The archive name comes from the manifest, so it is joined through safe_join and refused when
  // that gives no path.
  auto part = safe_join(modules, zip + PART_DL);
  if (!part) throw Error(ErrorKind::Refused, "unsafe archive name in the module manifest: " + repr(zip));
  // The rest of the archive and the unpacked module: a verified archive that a failed unpack
  // kept is checked again and needs no byte more.
  const std::uint64_t unpacked = module_unpacked_need(man);
  // With a 100 MB archive, 30 MB held and 250 MB to unpack, 70 + 250 = 320 MB are required. The
  // minimum keeps the subtraction from going below zero.
  const auto check_space = [&](std::uint64_t have) {
    require_free_space(modules, add_bytes(size - std::min(have, size), unpacked));
  };
  // The archive name may itself contain folders.
  fs::create_directories(part->parent_path());
  download_with_progress(urls, *part, sha, size, download_progress(progress), DOWNLOAD_ATTEMPTS,
                         {.stop = stop.token, .resume = true, .check_space = check_space});
  // From here on the stop token is no longer passed on, so the unpacking runs to its end.
  if (stop.unpacking) stop.unpacking();

  install_module_archive(*part, modules, man, [&] {
    report(progress, fmt::sprintf("Extracting module (%d files)...",
                                  man.contains("files") ? json_int(man["files"]).value_or(0) : 0));
  });
  std::error_code ec;
  // Reached only when the install did not throw, so a failed unpack leaves the archive for the
  // next attempt. A failed removal is ignored, as the module is already in place.
  fs::remove(*part, ec);
  report(progress, "Module installed.");
}

}  // namespace tarvsd
