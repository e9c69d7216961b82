#pragma once
// Free space of a file system, for the checks before a download or an unpack.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarvsd::platform {

// The bytes this user may still write on the file system that holds `path` (a folder that
// exists); nothing when the system cannot tell.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path);

}  // namespace tarvsd::platform
