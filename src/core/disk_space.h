#pragma once
// The check before a download or an unpack: is there room on the target's file system for
// everything the work will write? Refusing before the first byte leaves nothing half-done.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/error.h"

namespace tarvsd {

// Room kept free beyond the bytes themselves: folders, the file system's own records, and a
// block's rounding per file (4 KiB, the usual cluster).
inline constexpr std::uint64_t SPACE_MARGIN_BYTES = 8 * 1024 * 1024;
inline constexpr std::uint64_t SPACE_PER_FILE_BYTES = 4096;

// "Not enough free space on <folder>: <need> MB needed, <free> MB free." (a Disk error; the
// megabyte is 1,000,000 bytes, what is needed rounded up and what is free rounded down).
class NotEnoughSpace : public Error {
 public:
  NotEnoughSpace(const std::filesystem::path& folder, std::uint64_t need, std::uint64_t free);
};

// a + b, held at the largest value (sizes come from manifests).
std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b);
// `bytes` for `files` files plus the margin.
std::uint64_t with_space_margin(std::uint64_t bytes, std::uint64_t files);

// Free bytes for this user on the file system of `folder`, or of its nearest parent that
// exists (the folder may be made later); nothing when the system cannot tell.
std::optional<std::uint64_t> free_space(const std::filesystem::path& folder);

// The shortage, when `folder` has less than `need` bytes free; nothing when it has room or
// the system cannot tell (an unknown answer never blocks the work).
std::optional<NotEnoughSpace> space_shortage(const std::filesystem::path& folder, std::uint64_t need);
// Throws the shortage.
void require_free_space(const std::filesystem::path& folder, std::uint64_t need);

// Tests: free_space answers through `probe` instead of the system while it is set.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
void set_free_space_probe(FreeSpaceProbe probe);

}  // namespace tarvsd
