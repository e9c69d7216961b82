#pragma once
// The module archive put in place without ever touching the installed module until the
// new one is complete: unpacked into a staging folder beside it (the same file system),
// every file flushed, then swapped in by renaming folders. Any failure before the swap
// leaves the installed module as it was.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "module/module_channel.h"

namespace tarvsd {

// Beside the module folder in Modules: the new module while it is unpacked, and the old one
// between the two renames of the swap.
inline constexpr const char* STAGING_SUFFIX = ".tarvsd_new";
inline constexpr const char* ASIDE_SUFFIX = ".tarvsd_old";

// What the module archive may hold, from the manifest: `files` entries and the `delta_files`
// sizes added up, each with a small margin; no bound where the manifest gives no figure.
struct ArchiveBounds {
  std::uint64_t max_files;
  std::uint64_t max_bytes;
};
ArchiveBounds module_archive_bounds(const Manifest& man);

// The bytes a full install writes in Modules besides the archive: the unpacked module (the
// staged copy, renamed into place, never copied) with the margin.
std::uint64_t module_unpacked_need(const Manifest& man);

// Finishes what an interrupted swap left: an old module moved aside with no module in its
// place goes back; otherwise the aside and staging folders are removed.
void settle_module_swap(const std::filesystem::path& modules);

// Unpacks the verified module archive into the staging folder, carries over the files of
// the installed module that the archive does not hold (they stayed when the archive was
// unpacked over the old files), writes the version marker there, and swaps it in. Throws: Verification for a
// damaged archive (which is then deleted, as it can never unpack); NotEnoughSpace when the
// disk is or becomes too full; another Error when a rename fails. The archive is otherwise
// kept, for the next try to check and use again. `unpacking` is called once the room is
// there, before the first file is written.
void install_module_archive(const std::filesystem::path& archive, const std::filesystem::path& modules,
                            const Manifest& man, const std::function<void()>& unpacking = {});

}  // namespace tarvsd
