#pragma once
// The modification's module: installed test, version marker, writability test, manifest
// fetch over the development sources and the mirror, the file-by-file delta update and
// the full install from the archive. Errors meant for the player are thrown (core/error.h);
// progress goes through a callback on the working thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module/module_files.h"

namespace tarvsd {

using Manifest = nlohmann::json;

// Either a text alone (fraction absent) or a download report with its fraction.
using DevProgress = std::function<void(std::optional<double> fraction, const std::string& text)>;

// The player's stop of an install. It is honoured while the install downloads: the download
// ends with a Cancelled error and keeps its partial file, which the next install resumes.
// Once everything is downloaded, `unpacking` is called and the install writes its files to
// the end whatever is asked, so the module is never left half-written.
struct InstallStop {
  std::stop_token token{};
  std::function<void()> unpacking{};
};

inline constexpr const char* MODULE_MANIFEST_NAME = "manifest_module.json";
inline constexpr const char* MODULE_MANIFEST_AGENT = "TarvsDDevLauncher";
inline constexpr const char* WRITE_PROBE = ".tarvsd_write_probe";
inline constexpr const char* PART_DL = ".part_dl";
inline constexpr int DELTA_ATTEMPTS = 6;

// The source that served the last manifest; nothing when the mirror served it.
std::optional<std::string> dev_module_base();
void set_dev_module_base(std::optional<std::string> base);

// A manifest number as an integer: numbers (truncated, beyond the range of long long held at
// its ends), digit strings, true/false; null and absence give 0. Nothing for anything else.
std::optional<long long> json_int(const Manifest& value);
long long manifest_int(const Manifest& man, const char* key);
// A byte count from a manifest object: 0 when missing, negative or not a number.
std::uint64_t manifest_size(const Manifest& obj, const char* key);

bool dev_module_installed(const std::filesystem::path& warband_exe);
bool dev_dir_writable(const std::filesystem::path& path);
std::filesystem::path dev_marker_path(const std::filesystem::path& warband_exe);
long long dev_installed_version(const std::filesystem::path& warband_exe);
// The served module is newer than the installed one; a missing marker (0) counts as older,
// and a manifest without a version offers nothing.
bool module_outdated(long long installed, long long served);
// The marker's one line: {"module_version": N, "sha256": "..."}.
std::string module_marker_text(const Manifest& man);
// Rewrites the marker atomically; never fails (an error is logged).
void dev_write_marker(const std::filesystem::path& warband_exe, const Manifest& man);
bool dev_shaders_installed(const std::filesystem::path& warband_exe);

// The sources in order, then the mirror, asked side by side (net/sources_in_order.h, with
// Timings::module_source_head_start): the first of them in that order that answers gives
// the manifest. `timeout` is each request's; by `deadline`, when given, every one has ended.
// Throws the last source's error when none answers (Network, or Refused for an answer that
// is no manifest). A manifest it returns is kept for recent_module_manifest.
Manifest dev_fetch_module_manifest(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000),
                                   std::optional<std::chrono::steady_clock::time_point> deadline = {});

// The manifest the latest successful fetch returned (the start-up check, an install, an
// earlier Play), when it is at most `max_age` old and the deployment still names the same
// sources; nothing otherwise.
std::optional<Manifest> recent_module_manifest(std::chrono::milliseconds max_age);

// Play's check that the installed module is current: the served version from a manifest
// fetched at most `reuse_age` ago (the start-up check's, seconds before), else from the
// sources (`timeout` per request, all ended by `deadline`). Logs "play: module installed
// v%s, served v%s"; a failure is logged ("play: module update check failed: ...") and
// counts as current, so sources that do not answer never keep the player from an installed
// module: Unreached when no source answered at all, Current for any other failure.
enum class PlayModuleCheck { Current, Outdated, Unreached };
PlayModuleCheck play_module_check(const std::filesystem::path& warband_exe, std::chrono::milliseconds reuse_age,
                                  std::optional<std::chrono::steady_clock::time_point> deadline = {},
                                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// The text reported before the i-th file (from 0) of a fetch_module_files.
using FileLabel = std::function<std::string(std::size_t i, const ListedFile& file)>;

// Downloads each file from "/module_files/" of every source (the current one first) to its
// path plus ".part_dl", checked against its listed digest and size, at most DELTA_ATTEMPTS
// consecutive failures each. Only once every file is here are they moved over their targets.
// A stop before then ends it with the Cancelled error, the module untouched.
void fetch_module_files(const std::vector<const ListedFile*>& files, const FileLabel& label,
                        const DevProgress& progress, const InstallStop& stop = {});

// true when the module is current afterwards; false when the full archive must be used.
// Every changed file is downloaded first; only then are they moved into place together.
bool dev_update_module_delta(const std::filesystem::path& warband_exe, const DevProgress& progress, const Manifest& man,
                             const InstallStop& stop = {});
// Delta first, else the archive (current source first, mirror last), unpacked beside the
// module and swapped in (module/staged_install.h). A stop ends it with the Cancelled error,
// also during the delta (no fall back to the archive). Free space is checked before every
// download and the unpack (NotEnoughSpace, core/disk_space.h); a failed unpack keeps the
// verified archive, which the next install checks again instead of downloading it.
void dev_install_module(const std::filesystem::path& warband_exe, const DevProgress& progress,
                        const InstallStop& stop = {});

}  // namespace tarvsd
