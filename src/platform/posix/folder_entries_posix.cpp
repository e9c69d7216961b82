/*
 * Tells what sits at a path, or at each name in a folder, without following links: a link is
 * reported as a link, whatever it points to. Both ways share one mapping from mode bits to kind. A
 * folder that cannot be opened lists as empty.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/folder_entries.h"

namespace tarvsd::platform {

namespace {
EntryKind kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::File;
  return EntryKind::Other;
}
}  // namespace

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  return kind_of(st.st_mode);
}

std::vector<FolderEntry> folder_entries(const std::filesystem::path& dir) {
  std::vector<FolderEntry> out;
  DIR* stream = ::opendir(dir.c_str());
  if (!stream) return out;
  const int fd = ::dirfd(stream);
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Looked up relative to the open folder, so every name is checked in the folder being read.
    // One deleted since readdir fails here and is dropped.
    const EntryKind kind =
        ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(st.st_mode) : EntryKind::Missing;
    if (kind != EntryKind::Missing) out.push_back({dir / name, kind});
  }
  ::closedir(stream);
  return out;
}

}  // namespace tarvsd::platform
