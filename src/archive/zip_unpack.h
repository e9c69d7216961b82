#pragma once
// Streams the entries of a zip archive into a folder. Entry names are cleaned as the
// archive tools do (drive, root, "." and ".." components dropped) and then pass safe_join,
// so nothing lands outside the folder; a name that still fails it is skipped and logged.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvsd {

// The entry name as it lands: a drive, the root and every empty, "." or ".." component
// dropped, both separators accepted. Empty when nothing is left.
std::string cleaned_entry_name(const std::string& name);

// Unpacks into `root`, overwriting files. Returns the entry names as stored (skipped ones
// included). Throws an Error: Verification for a broken archive, Disk for a write error.
std::vector<std::string> unzip_into(const std::filesystem::path& archive, const std::filesystem::path& root);

// unzip_into for a downloaded archive: one that fails to unpack is deleted before the error
// goes on. Every download starts from byte 0, so it would only hold disk space, or be
// mistaken for a usable archive.
std::vector<std::string> unzip_archive_or_drop_it(const std::filesystem::path& archive,
                                                  const std::filesystem::path& root);

// An archive read entry by entry, for callers that do more per entry than write it (the
// patch install backs up what an entry replaces). Entry names are not checked here.
class ZipReader {
 public:
  // Throws a Verification error when the archive cannot be opened.
  explicit ZipReader(const std::filesystem::path& archive);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Every entry name as stored, folder entries included, in archive order.
  const std::vector<std::string>& names() const { return names_; }
  // Streams entry `index` into `file` (created or truncated), closes it and checks that
  // every byte was written. Throws an Error (Verification or Disk).
  void extract(std::size_t index, const std::filesystem::path& file);
  // Streams entry `index` to `sink` in blocks. Throws std::runtime_error on a broken entry
  // (and passes on what `sink` throws).
  void extract(std::size_t index, const std::function<void(std::string_view)>& sink);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> names_;
};

}  // namespace tarvsd
