#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/process_list.h"

namespace tarvsd::platform {

// Plain system calls: the presence loop walks this list every pass while the game is closed.
std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  DIR* proc = ::opendir("/proc");
  if (!proc) return names;
  std::string path;
  char buf[256];
  while (const dirent* e = ::readdir(proc)) {
    const std::string_view pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    path.assign("/proc/").append(pid).append("/comm");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) continue;
    std::string name(buf, static_cast<std::size_t>(n));
    if (const auto nl = name.find('\n'); nl != std::string::npos) name.resize(nl);
    if (!name.empty()) names.push_back(std::move(name));
  }
  ::closedir(proc);
  return names;
}

}  // namespace tarvsd::platform
