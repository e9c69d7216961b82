#pragma once
// The optional shader pack: a zip laid out relative to the Warband folder, named by the
// module manifest's "reshade" object. The shaders manifest lists its entry names; it is
// what the uninstall removes and its presence means the pack is installed. Beside the names
// it records what proves a file is the pack's: the digest of every file written, the game
// files it replaced (kept in the backup folder) and the top-level folders it created.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "module/module_channel.h"

namespace tarvsd {

inline constexpr const char* SHADERS_PART_DL = "tarvsd_shaders.zip.part_dl";

// What the shaders manifest says. Landed names are entry names as cleaned for the disk.
struct ShadersRecord {
  std::vector<std::string> files;             // entry names as stored, in archive order
  std::map<std::string, std::string> sha256;  // landed name -> digest of what was written
  std::set<std::string> replaced;             // landed names whose earlier file is in the backup folder
  std::set<std::string> created;              // top-level folders the install made
  bool proves = false;                        // written by an install that records the above
};

// The shaders manifest: {"files": [...], ...} on one line, a blank after each colon and
// comma as in the module's version marker, non-ASCII escaped.
std::string shaders_manifest_text(const ShadersRecord& record);

// Download, back up the game files the pack replaces, write each file beside its target and
// rename it into place, then write the shaders manifest. Throws on failure ("shader pack not
// listed in the manifest" when the manifest has no pack; NotEnoughSpace when the disk is or
// becomes too full); a failed unpack is undone (the replaced files back, the new ones gone).
// A stop is honoured during the download only, as for the module.
void dev_install_shaders(const std::filesystem::path& warband_exe, const DevProgress& progress,
                         const InstallStop& stop = {});

// Puts back every game file the pack replaced, deletes the pack's files that are still as it
// wrote them and the folders it created, then the shaders manifest and the backups. A file
// changed since (another tool's now) stays. When the manifest cannot be read nothing is
// deleted: nothing proves which files are the pack's. Only names that stay inside the
// Warband folder are touched, and a folder of the game's own layout is never removed as the
// pack's. Returns the files removed or put back.
int dev_remove_shaders(const std::filesystem::path& warband_exe);

}  // namespace tarvsd
