#pragma once
// The file a download writes, open through one handle from its first byte to its
// verification. It is opened once, never through a link and only when it is a plain file,
// so a link put at its name while the download runs is never written through; every
// write, read and flush goes through that handle.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace tarvsd::platform {

class PartFile {
 public:
  // `keep`: opens the file at `path` as it is (a partial file to continue). Otherwise a new,
  // empty file, made exclusively (something already there is refused). A link, a folder or
  // any other kind of file at `path` is refused either way. Throws
  // std::filesystem::filesystem_error.
  static PartFile open(const std::filesystem::path& path, bool keep);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();

  // All of `data` at `offset`. Throws std::filesystem::filesystem_error (a full disk); what
  // reached the file before stays.
  void write_at(std::uint64_t offset, const char* data, std::size_t size);
  // Up to `size` bytes from `offset`; fewer only at the file's end. Throws as write_at.
  std::size_t read_at(std::uint64_t offset, char* data, std::size_t size) const;
  // The file's length now; 0 when it cannot be told.
  std::uint64_t size() const;
  // Cuts the file to `length` bytes. Throws as write_at.
  void truncate(std::uint64_t length);
  // The file's bytes to the disk. A file another program holds for a moment (a virus
  // scanner on Windows) is waited for, as renames wait. The error is the system's.
  std::error_code flush();
  // Whether `path` still names this very file (not a link, not another file put there).
  bool named_by(const std::filesystem::path& path) const;

 private:
  PartFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void close() noexcept;

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
};

}  // namespace tarvsd::platform
