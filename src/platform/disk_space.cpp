#include "platform/disk_space.h"

namespace tarvsd::platform {

// statvfs's f_bavail on POSIX, GetDiskFreeSpaceExW's caller quota on Windows: both what an
// ordinary user may still write, not what the superuser may.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::space_info info = std::filesystem::space(path, ec);
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::uint64_t>(info.available);
}

}  // namespace tarvsd::platform
