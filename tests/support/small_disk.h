#pragma once
// Small disks for the tests of free-space checks.
//  - SmallDisk: a real file system of a few megabytes (tmpfs, Linux, mounted as the superuser)
//    in a temporary folder, so a write past its end fails with ENOSPC as on a full disk.
//    Where it cannot be mounted, mounted() is false and the test skips.
//  - ScopedFreeSpace: every free-space query of the launcher answers a fixed figure.
#include <cstdint>
#include <filesystem>

#include "support/temp_dir.h"

namespace tarvsd::test {

class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }
  // Writes `file` until the disk is full but `leave` bytes (as far as its blocks allow).
  void fill(const std::filesystem::path& file, std::uint64_t leave = 0) const;

 private:
  TempDir dir_;
  std::filesystem::path path_;
  bool mounted_ = false;
};

class ScopedFreeSpace {
 public:
  explicit ScopedFreeSpace(std::uint64_t bytes);
  ~ScopedFreeSpace();
  ScopedFreeSpace(const ScopedFreeSpace&) = delete;
  ScopedFreeSpace& operator=(const ScopedFreeSpace&) = delete;
};

}  // namespace tarvsd::test
