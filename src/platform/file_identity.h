#pragma once
// Whether two paths lead to the same file or folder, by the file system's own identity
// rather than by their text: on Windows one folder has several names (its 8.3 short name
// MODULE~1, other letter cases, trailing dots), and a text comparison misses them.
#include <filesystem>

namespace tarvsd::platform {

// True when both exist and are one file or folder (links followed). False otherwise,
// also when either cannot be looked at.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarvsd::platform
