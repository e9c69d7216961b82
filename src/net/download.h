#pragma once
// The one routine for every large file the launcher fetches: range requests of at most
// 8 MiB that resume after a cut, rotation over mirror URLs, and a SHA-256 check that alone
// decides whether the result is accepted. Blocks the calling (background) thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvsd {

inline constexpr std::uint64_t DOWNLOAD_CHUNK_BYTES = 8388608;
inline constexpr std::size_t DOWNLOAD_BLOCK_BYTES = 65536;
inline constexpr std::size_t HASH_BLOCK_BYTES = 1048576;
inline constexpr int DOWNLOAD_ATTEMPTS = 15;

// Fraction 0.0 to 1.0 and a text; called on the downloading thread.
using ProgressFn = std::function<void(double fraction, const std::string& text)>;

// Raised when `attempts` failures came in a row; the message is meant for the player.
class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Downloads to `dest_path` (deleted first when it exists). `expect_sha256` empty: no digest
// check; `expect_size` 0: size unknown (one request, no progress). Throws DownloadError on
// giving up, or the file-system error when a leftover cannot be deleted.
void download_with_progress(const std::vector<std::string>& urls, const std::filesystem::path& dest_path,
                            const std::string& expect_sha256 = {}, std::uint64_t expect_size = 0,
                            const ProgressFn& progress = {}, int attempts = DOWNLOAD_ATTEMPTS);
void download_with_progress(const std::string& url, const std::filesystem::path& dest_path,
                            const std::string& expect_sha256 = {}, std::uint64_t expect_size = 0,
                            const ProgressFn& progress = {}, int attempts = DOWNLOAD_ATTEMPTS);

// Lowercase hexadecimal SHA-256 of a file, read in 1 MiB blocks. Throws on a read error.
std::string sha256_file(const std::filesystem::path& file);

}  // namespace tarvsd
