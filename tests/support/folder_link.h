#pragma once
// A link to a folder, as a player makes one to share a folder between games: a symbolic link
// off Windows, a junction (mklink /J) on Windows. Needs nothing beyond the standard library
// and the system, so the platform tests use it too.
#include <filesystem>

namespace tarvsd::test {

// Makes `link` (which must not exist) point to the folder `target`. Wine 8 cannot make
// junctions but shows a symbolic link of the host as a reparse point, so there the host's
// ln makes it. False when no link could be made.
bool make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Whether the system removes such a link. Wine 8 does not: it shows a host's link to a
// folder as a reparse point but deletes it only as the folder, which it refuses while the
// folder holds files. Nothing behind the link is lost either way.
bool folder_links_removable();

}  // namespace tarvsd::test
