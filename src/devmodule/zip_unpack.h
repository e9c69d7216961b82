#pragma once
// Streams the entries of a zip archive into a folder. Every entry name passes safe_join:
// one that would land outside the folder (absolute, a drive, "..") is skipped and logged.
#include <filesystem>
#include <string>
#include <vector>

namespace tarvsd {

// Unpacks into `root`, overwriting files. Returns the entry names as stored (unsafe ones
// included, though not written). Throws std::runtime_error on a broken archive or a write error.
std::vector<std::string> unzip_into(const std::filesystem::path& archive, const std::filesystem::path& root);

// unzip_into for a downloaded archive: one that fails to unpack is deleted before the error
// goes on. Every download starts from byte 0, so it would only hold disk space, or be
// mistaken for a usable archive.
std::vector<std::string> unzip_archive_or_drop_it(const std::filesystem::path& archive,
                                                  const std::filesystem::path& root);

}  // namespace tarvsd
