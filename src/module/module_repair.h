#pragma once
// Verify and repair the installed module: every file the served manifest lists is compared
// with the disk (size, then digest) and only the files that differ or are missing are fetched
// again, the way the delta update fetches them. Files the manifest does not list are left
// alone. Play runs a quicker form before every start: presence and size only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "module/module_channel.h"
#include "module/module_files.h"

namespace tarvsd {

struct RepairOutcome {
  std::size_t checked = 0;   // files the manifest lists
  std::size_t repaired = 0;  // of them fetched again
  std::uint64_t bytes = 0;   // their listed sizes
};

// "Checking 1,200 / 3,412 files".
std::string checking_text(std::size_t done, std::size_t total);
// "Repairing 3 files (1.2 MB)".
std::string repairing_text(std::size_t count, std::uint64_t bytes);
// "3 files repaired", or "All 3,412 files are intact".
std::string repair_outcome_text(const RepairOutcome& outcome);

// The listed files that are missing or whose size or digest differs, in the listed order.
// Sizes are looked at first: only a file of the right size is read. Reports checking_text.
// A stop ends it with the Cancelled error.
std::vector<FaultyFile> check_module_files(const std::vector<ListedFile>& files, const DevProgress& progress = {},
                                           std::stop_token stop = {}, unsigned threads = 0);

// Fetches the current manifest, checks every listed file and fetches the faulty ones; then
// the version marker names the manifest's version. Throws as the install does (a manifest
// nobody serves, a download that gives up; Cancelled on a stop, the module untouched).
RepairOutcome repair_module(const std::filesystem::path& warband_exe, const DevProgress& progress = {},
                            const InstallStop& stop = {});

// Play's check against a manifest already at hand: files missing or of another size are
// fetched (troops.txt only when missing). Skipped, with a log line, when the manifest is for
// another version than the installed one: its files are not this module's. The number of
// files fetched; throws as repair_module.
std::size_t repair_module_for_play(const std::filesystem::path& warband_exe, const Manifest& man,
                                   const DevProgress& progress = {}, const InstallStop& stop = {});

}  // namespace tarvsd
