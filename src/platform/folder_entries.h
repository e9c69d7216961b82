#pragma once
// Looking at a folder's entries as they are themselves: a symbolic link, a junction or any
// other reparse point is a link, whatever it points to. A walk that takes only real folders
// never leaves the tree it started in and never loops (MinGW's std::filesystem takes a
// junction for the folder it points to).
#include <filesystem>
#include <vector>

namespace tarvsd::platform {

enum class EntryKind { Missing, File, Folder, Link, Other };

// What stands at `path` itself; Missing also when it cannot be looked at.
EntryKind entry_kind(const std::filesystem::path& path);

struct FolderEntry {
  std::filesystem::path path;
  EntryKind kind = EntryKind::Other;
};
// The entries of the folder `dir` ("." and ".." left out); empty when it cannot be listed.
std::vector<FolderEntry> folder_entries(const std::filesystem::path& dir);

}  // namespace tarvsd::platform
