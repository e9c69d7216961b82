#pragma once
// Removing a file or a whole folder. A symbolic link, a junction or any other reparse point
// is removed as the link itself and never entered: a player may have linked a folder of the
// game (reshade-shaders, a module) to one shared with other games, and a removal of ours must
// leave what the link points to alone. MinGW's std::filesystem::remove_all takes a link for
// the folder it points to, so every recursive removal goes through here.
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace tarvsd::platform {

// Removes `path` and, when it is a folder (not a link to one), everything in it. Returns how
// many entries went; 0 when `path` did not exist. On failure `ec` holds the system's error and
// the result is static_cast<std::uintmax_t>(-1), as std::filesystem::remove_all reports.
std::uintmax_t remove_tree(const std::filesystem::path& path, std::error_code& ec);
// The same; throws std::filesystem::filesystem_error on failure.
std::uintmax_t remove_tree(const std::filesystem::path& path);

}  // namespace tarvsd::platform
