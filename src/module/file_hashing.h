#pragma once
// SHA-256 of many files at once, spread over the machine's cores. Memory stays bounded: each
// worker reads its file in 1 MiB blocks into the one buffer it owns, whatever the files' sizes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvsd {

struct FileToHash {
  std::filesystem::path path;
  std::uint64_t size_hint = 0;  // the larger ones go first, so no worker ends with a big file alone
};

// Called with the number of files hashed so far and the total, on the calling thread.
using HashProgress = std::function<void(std::size_t done, std::size_t total)>;

// How many workers: the machine's cores (at least one).
unsigned hashing_threads();

// The lowercase hexadecimal digest of each file, in the order given; nothing for a file that
// cannot be opened or read. `progress` is called at most about every 100 ms and once at the
// end. A stop ends the work between blocks with the Cancelled error. `threads` 0: hashing_threads().
std::vector<std::optional<std::string>> hash_files(const std::vector<FileToHash>& files,
                                                   const HashProgress& progress = {}, std::stop_token stop = {},
                                                   unsigned threads = 0);

}  // namespace tarvsd
