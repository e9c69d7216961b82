#pragma once
// Streams the entries of a zip archive into a folder. Entry names are cleaned as the
// archive tools do (drive, root, "." and ".." components dropped) and then pass safe_join,
// so nothing lands outside the folder; a name that still fails it is skipped and logged.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvsd {

// The entry name as it lands: a drive, the root and every empty, "." or ".." component
// dropped, both separators accepted. Empty when nothing is left.
std::string cleaned_entry_name(const std::string& name);

// What an unpack may write at most: an archive beyond either is damaged (or not the one
// announced) and is refused before anything is written.
struct UnpackLimits {
  std::uint64_t max_files = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
};

// The file entries an unpack would write and their sizes as the archive declares them.
struct UnpackTotals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Counts what unzip_into(archive, root, limits, top) would write. Throws a Verification error
// for an archive that cannot be opened.
UnpackTotals unpack_totals(const std::filesystem::path& archive, std::string_view top = {});

// Unpacks into `root`, replacing files: each is written beside its target, flushed and
// renamed into place, so no file is ever half-written. With `top`, only the entries inside
// that top-level folder are taken, one level up (the rest are skipped and logged). Returns
// the entry names as stored (skipped ones included). Throws an Error: Verification for a
// broken archive or one beyond `limits` (also when an entry unpacks to more than it
// declared), Disk for a write error.
std::vector<std::string> unzip_into(const std::filesystem::path& archive, const std::filesystem::path& root,
                                    const UnpackLimits& limits = {}, std::string_view top = {});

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
  // The entry's unpacked size as the archive declares it (0 when it does not say).
  std::uint64_t declared_size(std::size_t index) const;
  // Streams entry `index` into a new file beside `file`, flushes it and renames it over
  // `file`. Throws an Error (Verification or Disk); `file` is then as it was.
  void extract(std::size_t index, const std::filesystem::path& file);
  // Streams entry `index` to `sink` in blocks. Throws std::runtime_error on a broken entry
  // (and passes on what `sink` throws).
  void extract(std::size_t index, const std::function<void(std::string_view)>& sink);
  // extract(index, file), refusing as damaged an entry that unpacks to more than `budget`
  // bytes. Returns the bytes written.
  std::uint64_t extract_within(std::size_t index, const std::filesystem::path& file, std::uint64_t budget);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> names_;
};

}  // namespace tarvsd
