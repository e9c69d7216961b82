#pragma once
// Replacing a file by a rename: the launcher's one way of rewriting a file, and the
// self-update's swap of its own executable (Windows lets the file of a running program be
// renamed, not deleted or overwritten, so that swap is two renames while it still runs).
//
// A rewrite goes to a TempFile beside the target: created under a name nobody can guess or
// put there first, never through a link, flushed to the disk and renamed over the target,
// so a crash or a power cut leaves either the old file or the new one, never a torn or
// empty one.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tarvsd::platform {

// Renames `from` to `to`, replacing a file at `to`, and makes the rename itself durable
// (the folder is flushed on POSIX; a write-through move on Windows). The error is the
// system's; a folder at `to` is never replaced.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames the folder `from` to `to` on the same file system, durably as above. `to` must not
// exist: nothing is ever put over it. The error is the system's.
std::error_code rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates an empty file at `file`, never through a link and never over anything that is
// there already (O_CREAT|O_EXCL|O_NOFOLLOW; CREATE_NEW). The error is the system's.
std::error_code create_new_file(const std::filesystem::path& file);

// Whether two names of entries in one folder name the same file: without regard to letter
// case on Windows (as its file systems compare them), byte for byte elsewhere.
bool same_file_name(std::string_view a, std::string_view b);
// A key that is equal for exactly the names same_file_name takes as one (for sets and maps).
std::string file_name_key(std::string_view name);

// A new file of this process beside the file it will replace. Until it is committed only
// this object writes it; one that is never committed is removed (made writable first, if it
// took a read-only bit), so a failed rewrite leaves nothing behind.
class TempFile {
 public:
  // Creates "<target's name>.<random>.tmp" in the target's folder, exclusively and not
  // through a link (O_CREAT|O_EXCL|O_NOFOLLOW; CREATE_NEW on Windows). Throws
  // std::filesystem::filesystem_error.
  static TempFile create_beside(const std::filesystem::path& target);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

  // Appends all of `bytes`; throws std::filesystem::filesystem_error. What reached the file
  // before an error (a full disk) stays in it.
  void write(std::string_view bytes);
  // The file's length now.
  std::uint64_t size() const;
  // Back to an empty file, to start over.
  void truncate();
  // Gives the file `source`'s modification time and then its permission bits (Windows: its
  // read-only attribute), in that order, so a read-only original copies like any other.
  // Call it after the last write. Throws std::filesystem::filesystem_error.
  void copy_time_and_mode_from(const std::filesystem::path& source);
  // Flushes the file to the disk, closes it and renames it over `target` (durably, as
  // rename_replacing). Throws std::filesystem::filesystem_error; the file is then removed.
  // Without `to_disk` the flushes are left out: for caches, whose loss costs only time.
  void commit(const std::filesystem::path& target, bool to_disk = true);
  // Closes and removes the file; nothing after a commit.
  void discard() noexcept;

 private:
  TempFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void close_handle() noexcept;

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
  bool read_only_ = false;  // the file took a read-only bit: writable again before removal
};

}  // namespace tarvsd::platform
