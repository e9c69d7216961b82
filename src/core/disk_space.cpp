/*
 * Compares a needed byte count with the free space of a file system and turns a shortfall into a
 * Disk error. require_free_space throws what space_shortage returns, and that one gets its figure
 * from free_space. None of these checks adds the margin: with_space_margin has to be applied to
 * the need beforehand.
 */
#include "core/disk_space.h"

#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "core/file_io.h"
#include "platform/disk_space.h"
#include "platform/utf8_path.h"

namespace tarvsd {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t MB = 1000000;

std::mutex g_probe_mutex;
FreeSpaceProbe g_probe;

std::string space_text(const fs::path& folder, std::uint64_t need, std::uint64_t free) {
  // Rounds up without adding first, so a need near the largest value cannot wrap: 1,500,000 bytes
  // show as 2 MB, 1,000,000 as 1 MB.
  const std::uint64_t need_mb = need / MB + (need % MB ? 1 : 0);
  return fmt::format("Not enough free space on {}: {} MB needed, {} MB free.", u8str(folder), need_mb, free / MB);
}

}  // namespace

NotEnoughSpace::NotEnoughSpace(const fs::path& folder, std::uint64_t need, std::uint64_t free)
    : Error(ErrorKind::Disk, space_text(folder, need, free)) {}

std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t with_space_margin(std::uint64_t bytes, std::uint64_t files) {
  const std::uint64_t rounding = files > std::numeric_limits<std::uint64_t>::max() / SPACE_PER_FILE_BYTES
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : files * SPACE_PER_FILE_BYTES;
  return add_bytes(add_bytes(bytes, rounding), SPACE_MARGIN_BYTES);
}

std::optional<std::uint64_t> free_space(const fs::path& folder) {
  {
    std::lock_guard lock(g_probe_mutex);
    // The probe runs with the mutex held, so it must not call free_space or set_free_space_probe
    // itself.
    if (g_probe) return g_probe(folder);
  }
  fs::path at = folder;
  while (!is_dir(at)) {
    // A relative path ends with no parent, a root as its own parent; either stops the climb.
    if (!at.has_parent_path() || at.parent_path() == at) return std::nullopt;
    at = at.parent_path();
  }
  return platform::available_bytes(at);
}

std::optional<NotEnoughSpace> space_shortage(const fs::path& folder, std::uint64_t need) {
  const auto free = free_space(folder);
  // Exactly enough counts as room.
  if (!free || *free >= need) return std::nullopt;
  return NotEnoughSpace(folder, need, *free);
}

void require_free_space(const fs::path& folder, std::uint64_t need) {
  if (auto shortage = space_shortage(folder, need)) throw *shortage;
}

void set_free_space_probe(FreeSpaceProbe probe) {
  std::lock_guard lock(g_probe_mutex);
  g_probe = std::move(probe);
}

}  // namespace tarvsd
