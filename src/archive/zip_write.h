#pragma once
// Writes a zip archive from entries held in memory (the diagnostics bundle). The archive is
// built under a temporary name beside the target and renamed into place, so a failed write
// never leaves half an archive under the chosen name.
#include <filesystem>
#include <string>
#include <vector>

namespace tarvsd {

struct ZipEntry {
  std::string name;  // as stored: "/" between folders
  std::string bytes;
};

// Throws an Error (Disk) when the archive cannot be written.
void write_zip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries);

}  // namespace tarvsd
