#pragma once
// The one routine for every large file the launcher fetches: range requests of at most
// 8 MiB that resume after a cut, rotation over mirror URLs, and a SHA-256 check that alone
// decides whether the result is accepted. A source whose file fails that check is not asked
// again in the same download. The file is written through one handle, opened once and
// never through a link. Blocks the calling (background) thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.h"

namespace tarvsd {

inline constexpr std::uint64_t DOWNLOAD_CHUNK_BYTES = 8388608;
inline constexpr std::size_t DOWNLOAD_BLOCK_BYTES = 65536;
inline constexpr std::size_t HASH_BLOCK_BYTES = 1048576;
inline constexpr int DOWNLOAD_ATTEMPTS = 15;
// The most a download of unknown size may write: about four times the module archive.
inline constexpr std::uint64_t DOWNLOAD_UNKNOWN_SIZE_CAP = std::uint64_t{2} << 30;

// Fraction 0.0 to 1.0 and a text; called on the downloading thread.
using ProgressFn = std::function<void(double fraction, const std::string& text)>;

// What the caller decides beyond the file.
struct DownloadControl {
  // The player's stop: looked at between blocks, while a request connects or waits, and in
  // the pause after a failure. A stop is no failure: the bytes on disk stay for a later
  // resume and the download ends at once with a Cancelled error.
  std::stop_token stop{};
  // Continue a partial file that a stopped download left at `dest_path` instead of deleting
  // it. Only with a known size (the digest then decides as always), and only when the file
  // is not longer than the size.
  bool resume = false;
  // The most a download of unknown size writes.
  std::uint64_t unknown_size_cap = DOWNLOAD_UNKNOWN_SIZE_CAP;
  // The caller's free-space check, given the bytes already on disk: called before the first
  // request and again after a failure to write. What it throws ends the download at once;
  // a partial file it finds stays for a later resume, and none is made before the first call.
  std::function<void(std::uint64_t have)> check_space{};
};

// Downloads to `dest_path` (deleted first when it exists, unless it is resumed). URLs must be
// https (plain http only to a loopback host; others are dropped and logged), and so must
// every redirect; a download without an `expect_sha256` is refused. `expect_size` 0: size
// unknown (one request, no progress, at most `control.unknown_size_cap` bytes). Nothing is
// written past the range asked for or the announced size.
// Throws an Error whose text is meant for the player: Refused when refused (nothing fetched)
// or when the file at `dest_path` was replaced meanwhile; on giving up, which removes
// `dest_path`, the kind of the last failure (Network, Disk, or Verification once every
// source has served a file that fails its digest); Cancelled when stopped, and Disk when a
// verified file cannot be flushed to the disk, both of which keep `dest_path` (a later
// resume takes it). Or the file-system error when a leftover cannot be deleted.
void download_with_progress(const std::vector<std::string>& urls, const std::filesystem::path& dest_path,
                            const std::string& expect_sha256, std::uint64_t expect_size = 0,
                            const ProgressFn& progress = {}, int attempts = DOWNLOAD_ATTEMPTS,
                            const DownloadControl& control = {});
void download_with_progress(const std::string& url, const std::filesystem::path& dest_path,
                            const std::string& expect_sha256, std::uint64_t expect_size = 0,
                            const ProgressFn& progress = {}, int attempts = DOWNLOAD_ATTEMPTS,
                            const DownloadControl& control = {});

// Lowercase hexadecimal SHA-256 of a file, read in 1 MiB blocks. Throws on a read error.
std::string sha256_file(const std::filesystem::path& file);

}  // namespace tarvsd
