#pragma once
// Removing a file or a whole folder. A symbolic link, a junction or any other reparse point
// is removed as the link itself and never entered: a player may have linked a folder of the
// game (reshade-shaders, a module) to one shared with other games, and a removal of ours must
// leave what the link points to alone. MinGW's std::filesystem::remove_all takes a link for
// the folder it points to, so every recursive removal goes through here.
//
// A folder is emptied through a handle to it, never by its path: an entry is removed
// relative to the handle of the folder that holds it, and a subfolder is opened from there
// without following a link. Someone who swaps a subfolder for a link while it is being
// emptied (in a folder others can write) only has the link removed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace tarvsd::platform {

// Removes `path` and, when it is a folder (not a link to one), everything in it. Returns how
// many entries went; 0 when `path` did not exist. On failure `ec` holds the system's error and
// the result is static_cast<std::uintmax_t>(-1), as std::filesystem::remove_all reports.
std::uintmax_t remove_tree(const std::filesystem::path& path, std::error_code& ec);
// The same; throws std::filesystem::filesystem_error on failure.
std::uintmax_t remove_tree(const std::filesystem::path& path);

// For a folder in a place other users can write (the temporary folder): removes `dir` as
// remove_tree does, but only when it is a folder (not a link) that the current user owns and
// that holds the regular file `mark`, also the current user's. Whether it was removed;
// false (and nothing touched) for anyone else's folder or one without the mark.
bool remove_own_marked_tree(const std::filesystem::path& dir, const std::string& mark, std::error_code& ec);

// For tests that change a tree while it is being removed: called with the path of every
// entry just before it goes. Not for use while removals run on other threads.
void set_removal_probe(std::function<void(const std::filesystem::path&)> probe);
// Calls the probe, if any (the OS implementations do, entry by entry).
void call_removal_probe(const std::filesystem::path& entry);

}  // namespace tarvsd::platform
