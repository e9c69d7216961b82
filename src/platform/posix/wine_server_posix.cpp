#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/wine_server.h"

namespace tarvsd::platform {
namespace fs = std::filesystem;

namespace {

// A folder of this user's, itself and not a link: another user could plant one in /tmp.
bool own_folder(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Debian's build keeps the server in a folder of its own ("wine-XXXXXX") whose name the
// prefix's "wineserver" file holds. Only a plain name is taken.
std::optional<std::string> debian_server_root(const fs::path& prefix) {
  const int fd = ::open((prefix / "wineserver").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  std::string name(buf, static_cast<std::size_t>(n));
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  if (!name.starts_with("wine-") || name.find_first_of("/\\") != std::string::npos || name.find("..") != name.npos)
    return std::nullopt;
  return name;
}

std::vector<fs::path> server_dirs(const fs::path& prefix) {
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0) return {};
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::vector<fs::path> dirs{fs::path("/tmp") / (".wine-" + std::to_string(::getuid())) / leaf};
  if (const auto root = debian_server_root(prefix)) {
    const auto tmp = env_var("TMPDIR");
    if (tmp && !tmp->empty() && fs::path(*tmp) != "/tmp") dirs.push_back(fs::path(*tmp) / *root / leaf);
    dirs.push_back(fs::path("/tmp") / *root / leaf);
  }
  return dirs;
}

enum class Lock { Missing, Free, Held };

// Looked at without taking it. Open-file-description locks see a lock of this process too.
Lock lock_state(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Lock::Missing;
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
#ifdef F_OFD_GETLK
  int rc = ::fcntl(fd, F_OFD_GETLK, &query);
  if (rc != 0) {
    query = {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    rc = ::fcntl(fd, F_GETLK, &query);
  }
#else
  const int rc = ::fcntl(fd, F_GETLK, &query);
#endif
  ::close(fd);
  return rc == 0 && query.l_type != F_UNLCK ? Lock::Held : Lock::Free;
}

bool socket_answers(const fs::path& file) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = file.string();
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answered;
}

}  // namespace

bool wine_server_answers(const fs::path& prefix) {
  for (const fs::path& dir : server_dirs(prefix)) {
    if (!own_folder(dir.parent_path()) || !own_folder(dir)) continue;
    switch (lock_state(dir / "lock")) {
      case Lock::Held:
        return true;
      case Lock::Free:  // the server holds it for as long as it runs: this one has ended
        continue;
      case Lock::Missing:
        if (socket_answers(dir / "socket")) return true;
        continue;
    }
  }
  return false;
}

}  // namespace tarvsd::platform
