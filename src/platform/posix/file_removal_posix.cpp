#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_removal.h"

namespace tarvsd::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t FAILED = static_cast<std::uintmax_t>(-1);
// A folder is opened only as a folder and never through a link.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Passes over a folder that someone keeps filling while it is emptied.
constexpr int EMPTYING_PASSES = 3;

std::error_code system_error() { return {errno, std::generic_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The names in the folder open at `dir`, read through a handle of its own.
bool list_names(int dir, std::vector<std::string>& names, std::error_code& ec) {
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    ec = system_error();
    return false;
  }
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    ec = system_error();
    ::close(copy);
    return false;
  }
  ::rewinddir(stream);
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int err = errno;
  ::closedir(stream);
  if (err) {
    ec = {err, std::generic_category()};
    return false;
  }
  return true;
}

std::uintmax_t remove_contents(int dir, const fs::path& path, std::error_code& ec);

// Entry `name` of the folder open at `parent`, removed as what it is when it goes.
std::uintmax_t remove_entry(int parent, const fs::path& parent_path, const std::string& name, std::error_code& ec) {
  const fs::path path = parent_path / name;
  call_removal_probe(path);
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 0;
    ec = system_error();
    return FAILED;
  }
  std::uintmax_t count = 0;
  int flags = 0;
  if (S_ISDIR(st.st_mode)) {
    const Fd folder(::openat(parent, name.c_str(), FOLDER_FLAGS));
    if (folder.get() >= 0) {
      count = remove_contents(folder.get(), path, ec);
      if (ec) return FAILED;
      flags = AT_REMOVEDIR;
    } else if (errno == ENOENT) {
      return 0;
    } else if (errno != ELOOP && errno != ENOTDIR) {
      ec = system_error();
      return FAILED;
    }
    // ELOOP, ENOTDIR: swapped for a link or a file since it was looked at; removed as that.
  }
  if (::unlinkat(parent, name.c_str(), flags) == 0) return count + 1;
  // Emptied, then swapped for a link or a file: that goes instead.
  if (flags == AT_REMOVEDIR && errno == ENOTDIR && ::unlinkat(parent, name.c_str(), 0) == 0) return count + 1;
  if (errno == ENOENT) return count;
  ec = system_error();
  return FAILED;
}

std::uintmax_t remove_contents(int dir, const fs::path& path, std::error_code& ec) {
  std::uintmax_t count = 0;
  for (int pass = 0; pass < EMPTYING_PASSES; ++pass) {
    std::vector<std::string> names;
    if (!list_names(dir, names, ec)) return FAILED;
    if (names.empty()) break;
    for (const auto& name : names) {
      const std::uintmax_t n = remove_entry(dir, path, name, ec);
      if (ec) return FAILED;
      count += n;
    }
  }
  return count;
}

// Removes the folder `path` once emptied through `folder`, a handle to it.
std::uintmax_t remove_opened_folder(int folder, const fs::path& path, std::error_code& ec) {
  const std::uintmax_t count = remove_contents(folder, path, ec);
  if (ec) return FAILED;
  if (::rmdir(path.c_str()) == 0) return count + 1;
  if (errno == ENOENT) return count;
  ec = system_error();
  return FAILED;
}

}  // namespace

std::uintmax_t remove_tree(const fs::path& path, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    ec = system_error();
    return FAILED;
  }
  if (S_ISDIR(st.st_mode)) {
    const Fd folder(::open(path.c_str(), FOLDER_FLAGS));
    if (folder.get() >= 0) return remove_opened_folder(folder.get(), path, ec);
    if (errno != ELOOP && errno != ENOTDIR) {
      ec = system_error();
      return FAILED;
    }
  }
  if (::unlink(path.c_str()) == 0) return 1;
  if (errno == ENOENT) return 0;
  ec = system_error();
  return FAILED;
}

bool remove_own_marked_tree(const fs::path& dir, const std::string& mark, std::error_code& ec) {
  ec.clear();
  const Fd folder(::open(dir.c_str(), FOLDER_FLAGS));
  if (folder.get() < 0) return false;
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  {
    // Non-blocking: a FIFO planted under the mark's name must not stop the start.
    const Fd marker(::openat(folder.get(), mark.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (marker.get() < 0 || ::fstat(marker.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  }
  remove_opened_folder(folder.get(), dir, ec);
  return !ec;
}

}  // namespace tarvsd::platform
