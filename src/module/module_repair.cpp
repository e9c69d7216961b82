/*
 * Compares the installed module with a manifest's file list and downloads the files that fail.
 * Both entry points take the same path: the list is built, a check returns faults that point into
 * it, and fetch_faulty hands those pointers to the downloader, so the list has to stay alive until
 * the fetch returns. The full repair fetches its own manifest, hashes contents and rewrites the
 * version marker at the end. The one for play takes the caller's manifest, looks at presence and
 * size and leaves the marker alone.
 */
#include "module/module_repair.h"

#include <algorithm>

#include <fmt/printf.h>

#include "core/error.h"
#include "core/log.h"
#include "game/game_layout.h"
#include "module/file_hashing.h"

namespace tarvsd {
namespace fs = std::filesystem;

namespace {

// Caps the lines one check may add to the log: 23 faults give 20 names and then "... and 3 more".
constexpr std::size_t LOGGED_FAULTS = 20;

const char* fault_name(FileFault fault) {
  switch (fault) {
    case FileFault::Missing:
      return "missing";
    case FileFault::Size:
      return "size differs";
    case FileFault::Digest:
      return "digest differs";
  }
  return "";
}

void log_faults(const std::string& prefix, const std::vector<FaultyFile>& faults) {
  for (std::size_t i = 0; i < faults.size() && i < LOGGED_FAULTS; ++i)
    log_line(prefix + fault_name(faults[i].fault) + ": " + faults[i].file->rel);
  if (faults.size() > LOGGED_FAULTS) log_line(fmt::sprintf("%s... and %d more", prefix, faults.size() - LOGGED_FAULTS));
}

std::vector<const ListedFile*> files_of(const std::vector<FaultyFile>& faults) {
  std::vector<const ListedFile*> out;
  out.reserve(faults.size());
  for (const auto& f : faults) out.push_back(f.file);
  return out;
}

// Fetches the faulty files with one status text for the whole repair.
void fetch_faulty(const std::vector<FaultyFile>& faults, const DevProgress& progress, const InstallStop& stop) {
  const auto files = files_of(faults);
  const std::string text = repairing_text(files.size(), listed_bytes(files));
  // The download's own reports keep their fraction but not their text: the status line
  // says what the whole repair does.
  DevProgress shown;
  // Wrapped only when the caller gave a callback. A wrapper around an empty one would look set to
  // the downloader, yet have nothing to call.
  if (progress)
    shown = [&progress, text](std::optional<double> fraction, const std::string&) { progress(fraction, text); };
  fetch_module_files(
      files, [&text](std::size_t, const ListedFile&) { return text; }, shown, stop);
}

}  // namespace

std::string checking_text(std::size_t done, std::size_t total) {
  return "Checking " + with_thousands(done) + " / " + with_thousands(total) + " files";
}

std::string repairing_text(std::size_t count, std::uint64_t bytes) {
  // Megabytes are decimal here: 1234567 bytes show as 1.2 MB.
  return fmt::sprintf("Repairing %s %s (%.1f MB)", with_thousands(count), count == 1 ? "file" : "files",
                      static_cast<double>(bytes) / 1e6);
}

std::string repair_outcome_text(const RepairOutcome& outcome) {
  if (outcome.repaired == 0) return "All " + with_thousands(outcome.checked) + " files are intact";
  return with_thousands(outcome.repaired) + (outcome.repaired == 1 ? " file repaired" : " files repaired");
}

std::vector<FaultyFile> check_module_files(const std::vector<ListedFile>& files, const DevProgress& progress,
                                           std::stop_token stop, unsigned threads) {
  // One slot per listed file, filled in two passes, size first and digest second. Storing by index
  // keeps the faults in the listed order whichever pass found them.
  std::vector<std::optional<FileFault>> found(files.size());
  std::vector<std::size_t> to_hash;  // indexes of files of the right size
  for (std::size_t i = 0; i < files.size(); ++i) {
    found[i] = size_fault(files[i]);
    if (!found[i]) to_hash.push_back(i);
  }
  // Files that failed by size need no hashing and count as done at once: with 10 files of which 2
  // fail by size, the first report says 2 / 10 and hashing counts on from there.
  const std::size_t known = files.size() - to_hash.size();
  if (progress) progress(std::nullopt, checking_text(known, files.size()));

  std::vector<FileToHash> hashing;
  hashing.reserve(to_hash.size());
  for (std::size_t i : to_hash) hashing.push_back({files[i].path, files[i].bytes()});
  HashProgress hashed;
  if (progress)
    hashed = [&](std::size_t done, std::size_t) {
      const double fraction = files.empty() ? 1.0 : static_cast<double>(known + done) / files.size();
      progress(fraction, checking_text(known + done, files.size()));
    };
  const auto digests = hash_files(hashing, hashed, stop, threads);
  // digests[k] belongs to hashing[k], which was built from files[to_hash[k]]; to_hash leads each
  // result back to its place in the full list.
  for (std::size_t k = 0; k < to_hash.size(); ++k) {
    const ListedFile& f = files[to_hash[k]];
    if (!digests[k]) found[to_hash[k]] = FileFault::Missing;  // unreadable: fetched like a missing one
    else if (f.sha256.empty() || *digests[k] != f.sha256) found[to_hash[k]] = FileFault::Digest;
  }
  std::vector<FaultyFile> faults;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (found[i]) faults.push_back({&files[i], *found[i]});
  return faults;
}

RepairOutcome repair_module(const fs::path& warband_exe, const DevProgress& progress, const InstallStop& stop) {
  const Manifest man = dev_fetch_module_manifest(std::chrono::milliseconds(10000));
  const std::vector<ListedFile> files = listed_module_files(module_dir(warband_exe, DROVANE_MODULE), man);
  // An empty list would otherwise pass as intact and still get the version marker rewritten.
  if (files.empty()) throw Error(ErrorKind::Refused, "the module manifest lists no files to check");

  const auto faults = check_module_files(files, progress, stop.token);
  // Filled in before the fetch, but returned only when the fetch and the marker write have come
  // back without throwing.
  RepairOutcome outcome{files.size(), faults.size(), listed_bytes(files_of(faults))};
  if (faults.empty()) {
    log_line(fmt::sprintf("repair: all %d module files intact", files.size()));
  } else {
    log_line(fmt::sprintf("repair: %d of %d module files to fetch (%.1f MB)", faults.size(), files.size(),
                          static_cast<double>(outcome.bytes) / 1e6));
    log_faults("repair: ", faults);
    fetch_faulty(faults, progress, stop);
  }
  // Comes after the fetch, so one that throws leaves the old marker in place. An intact module
  // gets its marker rewritten too.
  dev_write_marker(warband_exe, man);
  if (progress) progress(std::nullopt, repair_outcome_text(outcome));
  return outcome;
}

std::size_t repair_module_for_play(const fs::path& warband_exe, const Manifest& man, const DevProgress& progress,
                                   const InstallStop& stop) {
  const long long installed = dev_installed_version(warband_exe);
  const long long served = manifest_int(man, "module_version");
  if (installed != served) {
    log_line(fmt::sprintf("play: module file check skipped (installed v%d, manifest v%d)", installed, served));
    // The same answer as for a module without faults; only the log line tells the two apart.
    return 0;
  }
  const std::vector<ListedFile> files = listed_module_files(module_dir(warband_exe, DROVANE_MODULE), man);
  const auto faults = play_file_faults(files);
  if (faults.empty()) return 0;
  log_line(fmt::sprintf("play: %d of %d module files missing or of another size", faults.size(), files.size()));
  log_faults("play: ", faults);
  fetch_faulty(faults, progress, stop);
  log_line(fmt::sprintf("play: %d module files repaired", faults.size()));
  return faults.size();
}

}  // namespace tarvsd
