/*
 * Makes free space scarce for tests, either for real or by report. SmallDisk mounts a size-capped
 * tmpfs on a folder inside its TempDir, and fill() appends to a file until the space measured
 * there runs out. ScopedFreeSpace installs a probe answering one figure, and its destructor clears
 * it.
 */
#include "support/small_disk.h"

#ifdef __linux__
#include <sys/mount.h>
#endif

#include <fstream>
#include <string>

#include "core/disk_space.h"
#include "platform/disk_space.h"

namespace tarvsd::test {
namespace fs = std::filesystem;

SmallDisk::SmallDisk(std::uint64_t bytes) : path_(dir_.path() / "disk") {
  fs::create_directories(path_);
#ifdef __linux__
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  mounted_ = ::mount("tarvsd-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
#else
  (void)bytes;
#endif
}

SmallDisk::~SmallDisk() {
#ifdef __linux__
  // Detaching works even while a file there is still open. It comes before dir_ is destroyed, so
  // the folder is no longer a mount point when it is removed.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
#endif
}

void SmallDisk::fill(const fs::path& file, std::uint64_t leave) const {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  const std::string block(4096, 'f');
  for (;;) {
    const auto free = platform::available_bytes(path_).value_or(0);
    // A failed query counts as 0 and ends the loop. Whole blocks can overshoot: with leave 10000
    // and 12288 free, one more block goes out and 8192 remain.
    if (free <= leave || free < block.size()) break;
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.flush();
    if (!out) break;
  }
}

ScopedFreeSpace::ScopedFreeSpace(std::uint64_t bytes) {
  set_free_space_probe([bytes](const fs::path&) { return std::optional<std::uint64_t>(bytes); });
}
ScopedFreeSpace::~ScopedFreeSpace() { set_free_space_probe({}); }

}  // namespace tarvsd::test
